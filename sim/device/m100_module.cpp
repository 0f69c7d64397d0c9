/*
 * Emulates a UHF module's command protocol on frames. Process checks the framing (BB header,
 * command type, big-endian parameter length, 8-bit sum, 7E end), records the command and lets Run
 * dispatch on the command byte, either to a setting held in public fields or to a tag operation.
 * Tag access acts on the first tag that the select filter or inventory mode allows, and inventory
 * answers one notice frame per tag found. Any refusal is a single error frame carrying one code.
 * Damage then corrupts the first answer frame with the oldest queued answer fault, if there is
 * one.
 */
#include "sim/device/m100_module.h"

#include <algorithm>
#include <utility>

#include "sim/kept_record.h"

namespace sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kHeader = 0xBB;
constexpr std::uint8_t kEnd = 0x7E;
constexpr std::uint8_t kTypeCommand = 0x00;
constexpr std::uint8_t kTypeResponse = 0x01;
constexpr std::uint8_t kTypeNotice = 0x02;
// Header, type, command, two length bytes, checksum and end marker.
constexpr std::size_t kOverhead = 7;
constexpr std::uint8_t kOn = 0xFF;
constexpr std::uint8_t kOff = 0x00;
constexpr std::size_t kMaxWriteWords = 16;
constexpr std::size_t kMaxReadWords = 32;
constexpr std::size_t kMaxMaskBytes = 32;
// The level given to every channel that FitLevels adds.
constexpr std::int8_t kQuietChannel = -80;

struct RegionChannels {
    std::uint8_t region;
    std::size_t channels;
};
// Region code to channel count; a code not listed has no channels and is refused by command 0x07.
constexpr RegionChannels kRegions[] = {{0x01, 20}, {0x02, 52}, {0x03, 15}, {0x04, 20}, {0x06, 32}};

// Byte sum modulo 256.
std::uint8_t Sum(std::span<const std::uint8_t> bytes) {
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
    return sum;
}

// The checksum covers type through parameters, not the header: Done(0x28) is BB 01 28 00 01 00,
// then 01 + 28 + 00 + 01 + 00 = 2A, then 7E.
Bytes Encode(std::uint8_t type, std::uint8_t command, std::span<const std::uint8_t> parameters) {
    Bytes frame = {kHeader, type, command, static_cast<std::uint8_t>(parameters.size() >> 8),
                   static_cast<std::uint8_t>(parameters.size())};
    frame.insert(frame.end(), parameters.begin(), parameters.end());
    frame.push_back(Sum(std::span<const std::uint8_t>(frame).subspan(1)));
    frame.push_back(kEnd);
    return frame;
}

Bytes Response(std::uint8_t command, std::span<const std::uint8_t> parameters) {
    return Encode(kTypeResponse, command, parameters);
}

// A success answer: the command echoed with one 00 parameter.
Bytes Done(std::uint8_t command) { return Response(command, Bytes{0x00}); }

Bytes Error(std::uint8_t code) { return Response(M100Module::kErrorCommand, Bytes{code}); }

void PutBe16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

std::uint16_t Be16(const Bytes& p, std::size_t at) {
    return static_cast<std::uint16_t>(p[at] << 8 | p[at + 1]);
}

std::uint32_t Be32(const Bytes& p, std::size_t at) {
    return static_cast<std::uint32_t>(Be16(p, at)) << 16 | Be16(p, at + 2);
}

// UL, PC and EPC: how a tag names itself in the answer to a tag access.
Bytes TagIdentity(const UhfTag& tag) {
    // The first byte counts PC and EPC bytes, e.g. 0E for a 12-byte EPC.
    Bytes out = {static_cast<std::uint8_t>(2 + tag.Epc().size())};
    PutBe16(out, tag.Pc());
    out.insert(out.end(), tag.Epc().begin(), tag.Epc().end());
    return out;
}

// Signal level, PC, EPC and stored CRC as a notice to command 0x22, for single and multiple
// inventory alike.
Bytes Notice(const UhfTag& tag) {
    Bytes p = {static_cast<std::uint8_t>(tag.rssi)};
    PutBe16(p, tag.Pc());
    p.insert(p.end(), tag.Epc().begin(), tag.Epc().end());
    PutBe16(p, tag.StoredCrc());
    return Encode(kTypeNotice, 0x22, p);
}

// Only FF and 00 are taken; any other value leaves the setting unchanged and the caller refuses
// the command.
bool Switch(std::uint8_t value, bool& into) {
    if (value != kOn && value != kOff) return false;
    into = value == kOn;
    return true;
}

}  // namespace

// Sizes the level lists for the default region.
M100Module::M100Module() { FitLevels(); }

std::size_t M100Module::ChannelCount() const {
    for (const RegionChannels& r : kRegions) {
        if (r.region == region) return r.channels;
    }
    return 0;
}

void M100Module::QueueAnswerFault(AnswerFault fault, std::size_t truncateTo) {
    faults_.emplace_back(fault, truncateTo);
}

std::vector<std::vector<std::uint8_t>> M100Module::Process(std::span<const std::uint8_t> frame) {
    // The length must equal the parameter count, and the sum runs from the type byte through the
    // last parameter.
    const bool framed =
        frame.size() >= kOverhead && frame[0] == kHeader && frame[1] == kTypeCommand &&
        frame.size() == kOverhead + (static_cast<std::size_t>(frame[3]) << 8 | frame[4]) &&
        Sum(frame.subspan(1, frame.size() - 3)) == frame[frame.size() - 2] && frame.back() == kEnd;
    if (!framed) {
        // A badly framed command is counted but neither answered nor recorded.
        ++rejectedFrames_;
        return {};
    }
    Command command{frame[2], Bytes(frame.begin() + 5, frame.end() - 2)};
    // Every well-framed command is recorded, including those Run refuses.
    KeepEntry(commands_, command);
    Frames answers = Run(command);
    // One queued fault is used per answered command and only on its first frame, so later notices
    // of an inventory stay intact.
    if (!answers.empty()) Damage(answers.front());
    return answers;
}

void M100Module::Damage(Frame& frame) {
    if (faults_.empty()) return;
    const auto [fault, truncateTo] = faults_.front();
    faults_.pop_front();
    switch (fault) {
        case AnswerFault::kBadChecksum:
            // XOR with 0x5A changes the checksum, so it no longer matches.
            frame[frame.size() - 2] ^= 0x5A;
            break;
        case AnswerFault::kBadEnd:
            frame.back() = 0x00;
            break;
        case AnswerFault::kBadHeader:
            frame.front() = 0xAA;
            break;
        case AnswerFault::kTruncate:
            // A length at or above the frame's leaves it whole.
            frame.resize(std::min(truncateTo, frame.size()));
            break;
        case AnswerFault::kLongLength: {
            // The checksum is recomputed, so only the declared length, one more than the
            // parameters present, is wrong.
            const std::size_t length = (static_cast<std::size_t>(frame[3]) << 8 | frame[4]) + 1;
            frame[3] = static_cast<std::uint8_t>(length >> 8);
            frame[4] = static_cast<std::uint8_t>(length);
            frame[frame.size() - 2] =
                Sum(std::span<const std::uint8_t>(frame).subspan(1, frame.size() - 3));
            break;
        }
    }
}

M100Module::Frames M100Module::Run(const Command& c) {
    const Bytes& p = c.parameters;
    const auto sized = [&](std::size_t n) { return p.size() == n; };
    switch (c.command) {
        case 0x03:
            // The index must fall inside info.
            if (!sized(1) || p[0] >= info.size()) break;
            {
                Bytes answer = {p[0]};
                answer.insert(answer.end(), info[p[0]].begin(), info[p[0]].end());
                return {Response(c.command, answer)};
            }
        case 0x22:
            if (!sized(0)) break;
            // A single inventory is one round over the tags.
            return Inventory(1);
        case 0x27:
            // Needs reserved byte 0x22 and a round count above zero; all rounds run at once, and
            // 0x28 only clears the flag.
            if (!sized(3) || p[0] != 0x22 || Be16(p, 1) == 0) break;
            multipleInventory = true;
            return Inventory(Be16(p, 1));
        case 0x28:
            if (!sized(0)) break;
            multipleInventory = false;
            return {Done(c.command)};
        case 0x0C:
            return SetSelect(p);
        case 0x12:
            // Mode 1 makes both inventory and access ignore the select filter; mode 2 ignores it
            // for inventory only.
            if (!sized(1) || p[0] > 2) break;
            inventoryMode = p[0];
            return {Done(c.command)};
        case 0x39:
            return ReadTag(p);
        case 0x49:
            return WriteTag(p);
        case 0x82:
            return LockTag(p);
        case 0x65:
            return KillTag(p);
        case 0x0D:
            if (!sized(0)) break;
            {
                Bytes answer;
                PutBe16(answer, queryParameter);
                return {Response(c.command, answer)};
            }
        case 0x0E:
            if (!sized(2)) break;
            queryParameter = Be16(p, 0);
            return {Done(c.command)};
        case 0x07:
            if (!sized(1) ||
                std::none_of(std::begin(kRegions), std::end(kRegions),
                             [&](const RegionChannels& r) { return r.region == p[0]; })) {
                break;
            }
            region = p[0];
            // A new region restarts at channel 0; FitLevels keeps existing levels and adds quiet
            // ones for new channels.
            channel = 0;
            FitLevels();
            return {Done(c.command)};
        case 0xAB:
            // The channel must lie below the region's count, e.g. 0 to 19 in region 0x01.
            if (!sized(1) || p[0] >= ChannelCount()) break;
            channel = p[0];
            return {Done(c.command)};
        case 0xAA:
            if (!sized(0)) break;
            return {Response(c.command, Bytes{channel})};
        case 0xAD:
            if (!sized(1) || !Switch(p[0], frequencyHopping)) break;
            return {Done(c.command)};
        case 0xB0:
            if (!sized(1) || !Switch(p[0], carrier)) break;
            return {Done(c.command)};
        case 0xB7:
            if (!sized(0)) break;
            {
                Bytes answer;
                PutBe16(answer, power);
                return {Response(c.command, answer)};
            }
        case 0xB6:
            // Powers above kMaxPower are refused.
            if (!sized(2) || Be16(p, 0) > kMaxPower) break;
            power = Be16(p, 0);
            return {Done(c.command)};
        case 0xF1:
            if (!sized(0)) break;
            {
                Bytes answer = {mixerGain, ifGain};
                PutBe16(answer, threshold);
                return {Response(c.command, answer)};
            }
        case 0xF0:
            if (!sized(4)) break;
            mixerGain = p[0];
            ifGain = p[1];
            threshold = Be16(p, 2);
            return {Done(c.command)};
        case 0xF2:
        case 0xF3:
            if (!sized(0)) break;
            {
                const std::vector<std::int8_t>& levels =
                    c.command == 0xF2 ? jammerLevels : rssiLevels;
                // 00, the last channel index, then one signed level byte per channel: 20 channels
                // give 00 13 and 20 bytes.
                Bytes answer = {0, static_cast<std::uint8_t>(levels.size() - 1)};
                for (std::int8_t level : levels) answer.push_back(static_cast<std::uint8_t>(level));
                return {Response(c.command, answer)};
            }
        default:
            break;
    }
    // Every break above, and any unknown command, ends here.
    return {Error(kBadCommand)};
}

M100Module::Frames M100Module::Inventory(std::size_t rounds) {
    Frames notices;
    // Rounds times matching tags, cut off at kMaxNotices across all rounds: 2 tags in 3 rounds
    // give 6 notices if under the cap.
    for (std::size_t round = 0; round < rounds && notices.size() < kMaxNotices; ++round) {
        for (const UhfTag& tag : tags) {
            if (notices.size() == kMaxNotices) break;
            if (inventoryMode != 0 || Selected(tag)) notices.push_back(Notice(tag));
        }
    }
    // No tag matched in any round: one error frame instead of notices.
    if (notices.empty()) return {Error(kNoTag)};
    return notices;
}

bool M100Module::Selected(const UhfTag& tag) const {
    // Only the low two bits of selParam are passed with the pointer, bit count and mask.
    return tag.Matches(select.selParam & 0x03, select.pointer, select.maskBits, select.mask);
}

UhfTag* M100Module::AccessTarget() {
    for (UhfTag& tag : tags) {
        // The first tag in list order that qualifies; in mode 1 simply the first tag.
        if (inventoryMode == 1 || Selected(tag)) return &tag;
    }
    return nullptr;
}

M100Module::Frames M100Module::SetSelect(const Bytes& p) {
    // Seven fixed bytes: selParam, a four-byte pointer, the mask bit count and one more byte, then
    // 0 to 32 mask bytes.
    constexpr std::size_t kHead = 7;
    if (p.size() < kHead || p.size() - kHead > kMaxMaskBytes) return {Error(kBadCommand)};
    const std::size_t maskBytes = p.size() - kHead;
    // The bit count must fit the mask given: 2 mask bytes allow at most 16 bits.
    if (maskBytes * 8 < p[5]) return {Error(kBadCommand)};
    select = {p[0], Be32(p, 1), p[5], p[6], Bytes(p.begin() + kHead, p.end())};
    return {Done(0x0C)};
}

M100Module::Frames M100Module::ReadTag(const Bytes& p) {
    if (p.size() != 9) return {Error(kBadCommand)};
    UhfTag* tag = AccessTarget();
    if (tag == nullptr) return {Error(kReadFailed)};
    // A tag whose access password is 0 accepts any password given.
    if (tag->AccessPassword() != 0 && tag->AccessPassword() != Be32(p, 0)) {
        return {Error(kWrongPassword)};
    }
    const std::uint8_t bank = p[4];
    const std::size_t start = Be16(p, 5);
    std::size_t words = Be16(p, 7);
    if (bank >= UhfTag::kBankCount) return {Error(kBadCommand)};
    // Zero words means the rest of the bank, at most 32: a bank of 8 words read from word 2 gives
    // 6; from word 8 or past, 0, which fails as an overrun.
    if (words == 0) {
        const std::size_t bankWords = tag->BankBytes(bank).size() / 2;
        words = start < bankWords ? std::min(bankWords - start, kMaxReadWords) : 0;
    }
    // An explicit count above 32 is refused as a bad command.
    if (words > kMaxReadWords) return {Error(kBadCommand)};
    const std::optional<Bytes> data = tag->ReadWords(bank, start, words);
    if (!data || words == 0) return {Error(kMemoryOverrun)};
    Bytes answer = TagIdentity(*tag);
    answer.insert(answer.end(), data->begin(), data->end());
    return {Response(0x39, answer)};
}

M100Module::Frames M100Module::WriteTag(const Bytes& p) {
    if (p.size() < 9) return {Error(kBadCommand)};
    const std::size_t words = Be16(p, 7);
    // The length must match the count: 4 words need 9 + 8 = 17 bytes.
    if (words == 0 || words > kMaxWriteWords || p.size() != 9 + 2 * words) {
        return {Error(kBadCommand)};
    }
    UhfTag* tag = AccessTarget();
    if (tag == nullptr) return {Error(kWriteFailed)};
    if (tag->AccessPassword() != 0 && tag->AccessPassword() != Be32(p, 0)) {
        return {Error(kWrongPassword)};
    }
    // Taken before the write, so the answer names the tag as it was even if the write changes its
    // PC or EPC.
    Bytes answer = TagIdentity(*tag);
    if (!tag->WriteWords(p[4], Be16(p, 5), std::span<const std::uint8_t>(p).subspan(9))) {
        return {Error(kMemoryOverrun)};
    }
    answer.push_back(0x00);
    return {Response(0x49, answer)};
}

M100Module::Frames M100Module::LockTag(const Bytes& p) {
    if (p.size() != 7) return {Error(kBadCommand)};
    UhfTag* tag = AccessTarget();
    if (tag == nullptr) return {Error(kLockFailed)};
    // Compared exactly, with no zero exception, so a tag with access password 0 takes only 0.
    if (tag->AccessPassword() != Be32(p, 0)) return {Error(kWrongPassword)};
    // Only stored on the tag; nothing here changes what reads or writes allow.
    tag->lockPayload = std::array<std::uint8_t, 3>{p[4], p[5], p[6]};
    Bytes answer = TagIdentity(*tag);
    answer.push_back(0x00);
    return {Response(0x82, answer)};
}

M100Module::Frames M100Module::KillTag(const Bytes& p) {
    if (p.size() != 4) return {Error(kBadCommand)};
    UhfTag* tag = AccessTarget();
    // A kill password of 0 never kills.
    if (tag == nullptr || tag->KillPassword() == 0 || tag->KillPassword() != Be32(p, 0)) {
        return {Error(kKillFailed)};
    }
    Bytes answer = TagIdentity(*tag);
    answer.push_back(0x00);
    // The answer is built first because erasing invalidates the tag pointer; the index comes from
    // its place in the vector.
    tags.erase(tags.begin() + (tag - tags.data()));
    return {Response(0x65, answer)};
}

// Keeps existing levels, adds quiet ones or drops surplus to match the region's channel count.
void M100Module::FitLevels() {
    jammerLevels.resize(ChannelCount(), kQuietChannel);
    rssiLevels.resize(ChannelCount(), kQuietChannel);
}

}  // namespace sim
