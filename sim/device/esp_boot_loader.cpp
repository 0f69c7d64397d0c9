/*
 * Emulates the ROM boot loader: line_ splits incoming bytes into packets, Receive hands each to
 * Handle, which requires a SYNC first, applies any planned refusal, then dispatches to FlashBegin,
 * FlashData or the end of flashing. Answer builds each response packet and records refused errors,
 * and Receive adds the fault effects of answer budget, SYNC repeats and erase time. FlashBegin
 * sets the area and packet geometry that FlashData checks each block against, so blocks are
 * accepted only after it and only in sequence. Reset clears the session state but leaves the flash
 * as it is.
 */
#include "sim/device/esp_boot_loader.h"

#include <algorithm>

#include "sim/kept_record.h"

namespace sim {

namespace {

constexpr std::uint8_t kRequest = 0x00;
constexpr std::uint8_t kResponse = 0x01;
constexpr std::uint8_t kOpFlashBegin = EspBootLoader::kOpFlashBegin;
constexpr std::uint8_t kOpFlashData = EspBootLoader::kOpFlashData;
constexpr std::uint8_t kOpFlashEnd = EspBootLoader::kOpFlashEnd;
constexpr std::uint8_t kOpSync = EspBootLoader::kOpSync;
// 1,048,576 bytes, the unit of the erase time.
constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint8_t kOk = 0x00;
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kFlashDataFields = 16;
// 8 + 16 + 4096 = 4120 bytes, the line's size; FlashBegin derives its 4096-byte packet size limit
// from it.
constexpr std::size_t kLargestPacket = kHeaderSize + kFlashDataFields + 4096;
constexpr std::uint8_t kChecksumSeed = 0xEF;

// Little-endian value of count bytes from `at`, count at most 4.
std::uint32_t Le(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value |= std::uint32_t{bytes[at + i]} << (8 * i);
    return value;
}

// Exactly 36 bytes: the four head bytes, then 32 of 0x55.
bool IsSyncData(std::span<const std::uint8_t> data) {
    static constexpr std::uint8_t kHead[] = {0x07, 0x07, 0x12, 0x20};
    return data.size() == 36 && std::equal(std::begin(kHead), std::end(kHead), data.begin()) &&
           std::all_of(data.begin() + 4, data.end(), [](std::uint8_t b) { return b == 0x55; });
}

}  // namespace

// A fresh flash is 1 MiB of 0xFF, as if erased.
EspBootLoader::EspBootLoader() : line_(kLargestPacket), flash_(kFlashSize, 0xFF) {}

void EspBootLoader::Reset() {
    line_.Clear();
    synced_ = false;
    flashing_ = false;
    nextSequence_ = 0;
}

EspBootLoader::Exchange EspBootLoader::Receive(std::span<const std::uint8_t> bytes) {
    Exchange exchange;
    for (const std::vector<std::uint8_t>& packet : line_.Feed(bytes)) {
        ++exchange.packets;
        // Once the answer budget is spent, packets are still counted but not handled, so they
        // change no state.
        if (answersLeft_ && *answersLeft_ == 0) continue;
        std::optional<Response> response = Handle(packet);
        if (!response) continue;
        // Only answered packets consume the budget; packets ignored before sync do not.
        if (answersLeft_) --*answersLeft_;
        const bool taken = response->status == kOk;
        if (taken && response->operation == kOpFlashBegin) {
            // The 64-bit product avoids overflow: 262,144 bytes at 400 ms per MiB gives 262144 ×
            // 400 / 1048576 = 100 ms. It adds up over each FLASH_BEGIN taken in this run.
            exchange.busyMs += static_cast<int>(eraseSize_ * std::uint64_t(eraseMsPerMiB_) / kMiB);
        }
        // A refused SYNC is answered once, whatever the repeat count.
        const std::size_t copies = taken && response->operation == kOpSync ? syncAnswers_ : 1;
        exchange.responses.insert(exchange.responses.end(), copies, *response);
    }
    return exchange;
}

// Appended, so several faults for one operation wait their turn in order.
void EspBootLoader::RefuseNext(std::uint8_t operation, std::uint8_t error, std::size_t after) {
    plannedRefusals_.push_back({operation, error, after});
}

// Only the first planned refusal for the operation counts down: with after = 2 the third packet of
// that operation is refused and the plan removed.
std::optional<std::uint8_t> EspBootLoader::DueRefusal(std::uint8_t operation) {
    const auto planned =
        std::find_if(plannedRefusals_.begin(), plannedRefusals_.end(),
                     [&](const PlannedRefusal& p) { return p.operation == operation; });
    if (planned == plannedRefusals_.end()) return std::nullopt;
    if (planned->after > 0) {
        --planned->after;
        return std::nullopt;
    }
    const std::uint8_t error = planned->error;
    plannedRefusals_.erase(planned);
    return error;
}

// SLIP encoding: 0xC0 bounds the frame and inner 0xC0 and 0xDB are escaped, e.g. 01 C0 02 becomes
// C0 01 DB DC 02 C0.
std::vector<std::uint8_t> EspBootLoader::Frame(std::span<const std::uint8_t> packet) {
    std::vector<std::uint8_t> frame = {0xC0};
    for (const std::uint8_t byte : packet) {
        if (byte == 0xC0) {
            frame.insert(frame.end(), {0xDB, 0xDC});
        } else if (byte == 0xDB) {
            frame.insert(frame.end(), {0xDB, 0xDD});
        } else {
            frame.push_back(byte);
        }
    }
    frame.push_back(0xC0);
    return frame;
}

std::optional<EspBootLoader::Response> EspBootLoader::Handle(
    const std::vector<std::uint8_t>& packet) {
    // Direction 00 and a size field equal to the bytes after the 8-byte header.
    const bool wellFormed = packet.size() >= kHeaderSize && packet[0] == kRequest &&
                            Le(packet, 2, 2) == packet.size() - kHeaderSize;
    // The operation and data are taken even from a malformed packet, with data empty when the
    // packet is shorter than the header.
    const std::uint8_t operation = packet.size() > 1 ? packet[1] : 0;
    const std::span<const std::uint8_t> data =
        std::span(packet).subspan(std::min(packet.size(), kHeaderSize));
    // Before sync only a well-formed SYNC with the exact data gets through; everything else is
    // dropped without an answer or touching any planned refusal.
    if (!synced_ && (!wellFormed || operation != kOpSync || !IsSyncData(data))) {
        return std::nullopt;
    }
    // Checked before sync takes effect, so a refused SYNC leaves the line unsynced; after sync it
    // comes before the well-formedness check, so a malformed packet can also take the refusal.
    if (const std::optional<std::uint8_t> error = DueRefusal(operation)) {
        return Answer(operation, *error);
    }
    if (!synced_) {
        synced_ = true;
        return Answer(operation, kOk);
    }
    if (!wellFormed) return Answer(operation, kErrInvalidMessage);
    switch (operation) {
        case kOpSync:
            return Answer(operation, IsSyncData(data) ? kOk : kErrInvalidMessage);
        case kOpFlashBegin:
            return Answer(operation, FlashBegin(data));
        case kOpFlashData:
            // The packet's checksum field, bytes 4 to 7, is what FlashData compares.
            return Answer(operation, FlashData(data, Le(packet, 4, 4)));
        case kOpFlashEnd:
            // The reboot flag's value is not looked at; nextSequence_ stays, so blocksWritten
            // still reports the finished run.
            if (data.size() != 4) return Answer(operation, kErrInvalidMessage);
            flashing_ = false;
            return Answer(operation, kOk);
        default:
            return Answer(operation, kErrInvalidMessage);
    }
}

// Ten bytes: 01, operation, size 02 00, the four-byte value low byte first, status 0 or 1, and the
// error byte.
EspBootLoader::Response EspBootLoader::Answer(std::uint8_t operation, std::uint8_t error) {
    Response response;
    response.operation = operation;
    response.status = error == kOk ? 0 : 1;
    response.error = error;
    response.packet = {kResponse, operation, 2, 0};
    for (int i = 0; i < 4; ++i) {
        response.packet.push_back(static_cast<std::uint8_t>(responseValue_ >> (8 * i)));
    }
    response.packet.insert(response.packet.end(), {response.status, error});
    if (error != kOk) KeepEntry(refusals_, error);
    return response;
}

std::uint8_t EspBootLoader::FlashBegin(std::span<const std::uint8_t> data) {
    if (data.size() != 16) return kErrInvalidMessage;
    const std::uint32_t eraseSize = Le(data, 0, 4);
    const std::uint32_t packetCount = Le(data, 4, 4);
    const std::uint32_t packetSize = Le(data, 8, 4);
    const std::uint32_t offset = Le(data, 12, 4);
    // Packet size must be 1 to 4096.
    if (packetSize == 0 || packetSize > kLargestPacket - kHeaderSize - kFlashDataFields) {
        return kErrInvalidMessage;
    }
    // Written as a subtraction so offset plus size cannot overflow: offset 0xF0000 leaves 0x10000,
    // so an erase of 0x20000 is refused with 06.
    if (offset > kFlashSize || eraseSize > kFlashSize - offset) return kErrFailedToAct;
    // Reached only after every check, so a refused FLASH_BEGIN leaves the previous flashing state
    // and flash contents alone.
    std::fill_n(flash_.begin() + offset, eraseSize, 0xFF);
    flashing_ = true;
    offset_ = offset;
    eraseSize_ = eraseSize;
    packetCount_ = packetCount;
    packetSize_ = packetSize;
    nextSequence_ = 0;
    return kOk;
}

std::uint8_t EspBootLoader::FlashData(std::span<const std::uint8_t> data, std::uint32_t checksum) {
    // The order of checks decides the error: a bad checksum with no FLASH_BEGIN answers 07, not
    // 06.
    if (data.size() < kFlashDataFields) return kErrInvalidMessage;
    const std::span<const std::uint8_t> block = data.subspan(kFlashDataFields);
    if (Le(data, 0, 4) != block.size() || block.empty()) return kErrInvalidMessage;
    std::uint8_t expected = kChecksumSeed;
    // EF XOR each byte: the block 01 02 needs checksum EF ^ 01 ^ 02 = EC.
    for (const std::uint8_t byte : block) expected ^= byte;
    if (checksum != expected) return kErrBadChecksum;
    if (!flashing_) return kErrFailedToAct;
    if (block.size() > packetSize_) return kErrInvalidMessage;
    const std::uint32_t sequence = Le(data, 4, 4);
    // Only the expected sequence is taken, so a repeated block or one past the announced count is
    // refused with 06.
    if (sequence != nextSequence_ || sequence >= packetCount_) return kErrFailedToAct;
    // With packet size 0x400, sequence 3 starts at 0xC00; the block must end within the erased
    // size, which FlashBegin kept inside the flash.
    const std::uint64_t start = std::uint64_t{sequence} * packetSize_;
    if (start + block.size() > eraseSize_) return kErrFailedToAct;
    std::copy(block.begin(), block.end(), flash_.begin() + offset_ + start);
    // Advances only after a block is written, so refused blocks can be sent again.
    ++nextSequence_;
    return kOk;
}

}  // namespace sim
