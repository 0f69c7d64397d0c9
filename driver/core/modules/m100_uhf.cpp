// Commands of the reader's M100 UHF module, its frames carried by reader command 30.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "core/modules/m100_frame.h"
#include "core/modules/m100_module_answer.h"
#include "core/protocol/command_exchange.h"
#include "core/protocol/error_codes.h"
#include "core/protocol/reader_session.h"
#include "korvicard/KorviCardDriver.h"

namespace {

constexpr int kTimeout = 1000;
// Wait for each further reply of an inventory: the next tag notice, or the rest of a frame
// the reader cut.
constexpr int kNextNoticeWaitMs = 200;

enum : std::uint8_t {
    kM100GetFwVersion = 0x03,
    kM100SetRegion = 0x07,
    kM100SetSelect = 0x0C,
    kM100GetQuery = 0x0D,
    kM100SetQuery = 0x0E,
    kM100SetInventoryMode = 0x12,
    kM100Inventory = 0x22,
    kM100ReadMulti = 0x27,
    kM100StopMulti = 0x28,
    kM100ReadData = 0x39,
    kM100WriteData = 0x49,
    kM100Kill = 0x65,
    kM100Lock = 0x82,
    kM100GetChannel = 0xAA,
    kM100SetChannel = 0xAB,
    kM100SetFhss = 0xAD,
    kM100SetCw = 0xB0,
    kM100SetPower = 0xB6,
    kM100GetPower = 0xB7,
    kM100SetModem = 0xF0,
    kM100ReadModem = 0xF1,
    kM100ScanJammer = 0xF2,
    kM100ScanRssi = 0xF3,
};

constexpr int kMaxReadWords = 32;
// Password, bank, start and count ahead of the data leave room for 16 words.
constexpr int kMaxWriteWords = 16;
constexpr int kMaxMaskBytes = 32;
constexpr int kMinEpcRoom = 32;
constexpr std::size_t kLockPayloadSize = 3;
// UL and PC ahead of the EPC in a tag-access answer.
constexpr std::size_t kAccessHeader = 3;

using Parameters = std::vector<std::uint8_t>;

void PutBe16(Parameters& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void PutBe32(Parameters& out, std::uint32_t value) {
    PutBe16(out, value >> 16);
    PutBe16(out, value);
}

std::uint16_t Be16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// One tag of a notice: RSSI, PC, EPC, CRC.
struct TagNotice {
    std::uint8_t rssi = 0;
    std::uint16_t pc = 0;
    std::span<const std::uint8_t> epc;
};

// False when the parameters cannot hold RSSI, PC and CRC.
bool ReadTagNotice(std::span<const std::uint8_t> parameters, TagNotice& tag) {
    constexpr std::size_t kAroundEpc = 5;
    if (parameters.size() < kAroundEpc) return false;
    tag.rssi = parameters[0];
    tag.pc = Be16(parameters, 1);
    tag.epc = parameters.subspan(3, parameters.size() - kAroundEpc);
    return true;
}

// A command's answer as the module sent it, its parameters copied out of the stream.
struct CommandAnswer {
    std::uint8_t type = 0;
    std::uint8_t command = 0;
    Parameters parameters;

    M100Frame View() const { return {type, command, parameters}; }
};

// What the replies to one command brought within its wait.
struct CommandReplies {
    // The first frame that is no tag notice (any frame where notices answer the command).
    std::optional<CommandAnswer> answer;
    // Tag notices passed over before it, or instead of it.
    bool noticePassed = false;
    // The code of bytes passed over that were no whole frame (M100FrameStream::Skipped).
    int skipped = LCEC_OK;
};

// Sends one command frame and reads the replies to it as one stream of the module's bytes
// until its answer comes or the command's wait ends. False when the reader exchange fails
// (its code set); otherwise the code is 0 and replies tells what came.
bool ModuleExchange(ReaderSession& s, std::uint8_t command, const Parameters& parameters,
                    bool noticeAnswers, CommandReplies& replies) {
    const auto deadline = M100ModuleAnswer::Clock::now() + std::chrono::milliseconds(kTimeout);
    if (!s.SendM100Command(kM100TypeCommand, command, static_cast<unsigned>(parameters.size()),
                           parameters.data())) {
        return false;
    }
    M100ModuleAnswer stream(s, deadline);
    stream.Append(s.ReplyPayload());
    while (const std::optional<M100Frame> frame = stream.Next()) {
        if (frame->type == kM100TypeNotice && !noticeAnswers) {
            replies.noticePassed = true;
            continue;
        }
        replies.answer =
            CommandAnswer{frame->type, frame->command,
                          Parameters(frame->parameters.begin(), frame->parameters.end())};
        break;
    }
    replies.skipped = stream.Skipped();
    s.SetErrorCode(LCEC_OK);
    return true;
}

// Fails the command with the code of an answer that is not its own.
bool RefuseAnswer(ReaderSession& s, const CommandAnswer& answer) {
    const M100Frame frame = answer.View();
    const int code = M100ReplyError(&frame);
    s.SetErrorCode(code != LCEC_OK ? code : static_cast<int>(LCEC_UNKNOWN));
    return false;
}

// The result of a command whose own answer never came: tag notices stand for it as when one
// came alone (taken by a command without the echo rule, refused by one with it), else bytes
// that were no frame fail with their code, else nothing came and the reader's result holds.
bool WithoutAnswer(ReaderSession& s, const CommandReplies& replies, bool echo) {
    if (replies.noticePassed) {
        if (echo) s.SetErrorCode(LCEC_UNKNOWN);
        return !echo;
    }
    if (replies.skipped != LCEC_OK) {
        s.SetErrorCode(replies.skipped);
        return false;
    }
    return true;
}

// A command that takes any answer but the module's error: a response to another command.
bool TunnelCommand(ReaderSession& s, std::uint8_t command, const Parameters& parameters = {}) {
    CommandReplies replies;
    if (!ModuleExchange(s, command, parameters, false, replies)) return false;
    if (!replies.answer) return WithoutAnswer(s, replies, false);
    if (replies.answer->type == kM100TypeResponse && replies.answer->command != command) {
        return RefuseAnswer(s, *replies.answer);
    }
    return true;
}

// A command whose answer, when there is one, must carry the command sent.
bool EchoedCommand(ReaderSession& s, std::uint8_t command, const Parameters& parameters,
                   std::optional<CommandAnswer>& answer) {
    CommandReplies replies;
    if (!ModuleExchange(s, command, parameters, false, replies)) return false;
    if (!replies.answer) return WithoutAnswer(s, replies, true);
    if (replies.answer->command != command) return RefuseAnswer(s, *replies.answer);
    answer = std::move(replies.answer);
    return true;
}

bool EchoedCommand(ReaderSession& s, std::uint8_t command, const Parameters& parameters = {}) {
    std::optional<CommandAnswer> answer;
    return EchoedCommand(s, command, parameters, answer);
}

// A getter: the parameters of the echoed answer, which must be there with at least `needed`
// of them (else 3).
std::optional<Parameters> QueryCommand(ReaderSession& s, std::uint8_t command, std::size_t needed,
                                       const Parameters& parameters = {}) {
    std::optional<CommandAnswer> answer;
    if (!EchoedCommand(s, command, parameters, answer)) return std::nullopt;
    if (!answer || answer->parameters.size() < needed) {
        s.SetErrorCode(LCEC_RECV_TIME_OUT);
        return std::nullopt;
    }
    return std::move(answer->parameters);
}

// A command whose one parameter is the caller's byte, sent as `run` sends it.
bool ByteParameterCommand(ReaderSession& s, std::uint8_t command, int value,
                          bool (*run)(ReaderSession&, std::uint8_t, const Parameters&)) {
    return CheckedByteCommand(s, {value}, [&](std::span<const std::uint8_t> payload) {
        return run(s, command, Parameters(payload.begin(), payload.end()));
    });
}

// Channel scans: start, end, then one value per channel.
bool ScanChannels(ReaderSession& s, std::uint8_t command, std::uint8_t* start, std::uint8_t* end,
                  std::uint8_t* output, int* length) {
    if (start == nullptr || end == nullptr || output == nullptr || length == nullptr) return false;
    const std::optional<Parameters> answer = QueryCommand(s, command, 2);
    if (!answer) return false;
    const std::span<const std::uint8_t> values = std::span(*answer).subspan(2);
    if (values.size() > static_cast<std::size_t>(std::max(*length, 0))) {
        s.SetErrorCode(LCEC_UNKNOWN);
        return false;
    }
    *start = (*answer)[0];
    *end = (*answer)[1];
    std::copy(values.begin(), values.end(), output);
    *length = static_cast<int>(values.size());
    return true;
}

// Password, bank, start word and word count of a tag access.
Parameters AccessParameters(std::uint32_t password, int bank, int start, int count) {
    Parameters parameters;
    PutBe32(parameters, password);
    parameters.push_back(Low8(bank));
    PutBe16(parameters, static_cast<std::uint32_t>(start));
    PutBe16(parameters, static_cast<std::uint32_t>(count));
    return parameters;
}

// Bank a byte, start word and count 16-bit values (code 2 otherwise); then count at most
// maxWords and length room for them.
bool AccessArgumentsFit(ReaderSession& s, int bank, int start, int count, int maxWords,
                        const int* length) {
    return length != nullptr &&
           ArgumentsFit(s, {ByteField(bank), WordField(start), WordField(count)}) &&
           count <= maxWords && *length >= 2 * count;
}

}  // namespace

bool ReaderSession::SendM100Command(std::uint8_t type, std::uint8_t command,
                                    unsigned parameterLength, const std::uint8_t* parameters) {
    std::array<std::uint8_t, kM100MaxSendFrame> frame{};
    const std::size_t length =
        BuildM100Frame(type, command, parameterLength, parameters, frame.data());
    if (length == 0) return false;
    return Transact(kM100ReaderCommand, frame.data(), static_cast<unsigned>(length), kTimeout);
}

bool ReaderSession::GetUhfFwVersion(int infoType, char* output, int size) {
    if (output == nullptr || size < 1 || !ArgumentsFit(*this, {ByteField(infoType)})) {
        return false;
    }
    const std::optional<Parameters> answer =
        QueryCommand(*this, kM100GetFwVersion, 1, Parameters{Low8(infoType)});
    if (!answer) return false;
    const std::span<const std::uint8_t> text = std::span(*answer).subspan(1);
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(output, text.data(), n);
    output[n] = '\0';
    return true;
}

bool ReaderSession::M100Inventory(int* count) {
    if (count == nullptr) return false;
    SetErrorCode(LCEC_UNKNOWN);
    std::array<std::uint8_t, kM100MaxSendFrame> frame{};
    const auto length = static_cast<unsigned>(
        BuildM100Frame(kM100TypeCommand, kM100Inventory, 0, nullptr, frame.data()));
    if (!SendFrame(kM100ReaderCommand, frame.data(), length, kTimeout)) return false;
    uhfInventory.fill(M100UhfInventoryStruct{});
    uhfInventoryCount = 0;
    *count = 0;
    int refused = LCEC_OK;
    M100ModuleAnswer answer(*this, kNextNoticeWaitMs);
    while (uhfInventoryCount < kM100InventorySlots) {
        const std::optional<M100Frame> notice = answer.Next();
        if (!notice) break;
        if (notice->type == kM100TypeResponse) {
            SetErrorCode(M100ReplyError(&*notice));
            return false;
        }
        if (notice->parameters.empty()) continue;
        TagNotice tag;
        M100UhfInventoryStruct& record = uhfInventory[static_cast<std::size_t>(uhfInventoryCount)];
        if (!ReadTagNotice(notice->parameters, tag) || tag.epc.size() > sizeof record.arrEpc) {
            refused = LCEC_RECV_TIME_OUT;
            continue;
        }
        std::copy(tag.epc.begin(), tag.epc.end(), record.arrEpc);
        record.ucEpcLength = static_cast<std::uint8_t>(tag.epc.size());
        record.ucRssi = tag.rssi;
        record.usPc = tag.pc;
        *count = ++uhfInventoryCount;
        answer.TagStored();
    }
    if (uhfInventoryCount > 0) {
        SetErrorCode(LCEC_OK);
        return true;
    }
    if (refused == LCEC_OK) refused = answer.Skipped();
    if (refused != LCEC_OK) {
        SetErrorCode(refused);
    } else if (GetErrorCode() == LCEC_OK) {
        SetErrorCode(LCEC_UNKNOWN);
    }
    return false;
}

bool ReaderSession::M100UhfGetInventoryStruct(int index, M100UhfInventoryStruct* record) {
    if (record == nullptr || index < 0 || index >= kM100InventorySlots) return false;
    *record = uhfInventory[static_cast<std::size_t>(index)];
    return true;
}

bool ReaderSession::M100UhfReadMulti(std::uint8_t* rssi, std::uint16_t* pc, std::uint8_t* epc,
                                     int size, int* length) {
    if (rssi == nullptr || pc == nullptr || epc == nullptr || length == nullptr ||
        size < kMinEpcRoom) {
        return false;
    }
    CommandReplies replies;
    if (!ModuleExchange(*this, kM100ReadMulti, Parameters{0x22, 0x00, 0x01}, true, replies)) {
        return false;
    }
    const std::optional<CommandAnswer>& answer = replies.answer;
    if (!answer) {
        SetErrorCode(replies.skipped != LCEC_OK ? replies.skipped
                                                : static_cast<int>(LCEC_RECV_TIME_OUT));
        return false;
    }
    if (answer->type == kM100TypeResponse) {
        const M100Frame frame = answer->View();
        SetErrorCode(M100ReplyError(&frame));
        return false;
    }
    TagNotice tag;
    if (!ReadTagNotice(answer->parameters, tag)) {
        SetErrorCode(LCEC_RECV_TIME_OUT);
        return false;
    }
    if (tag.epc.size() > static_cast<std::size_t>(size)) {
        SetErrorCode(LCEC_UNKNOWN);
        return false;
    }
    *rssi = tag.rssi;
    *pc = tag.pc;
    std::copy(tag.epc.begin(), tag.epc.end(), epc);
    *length = static_cast<int>(tag.epc.size());
    return true;
}

bool ReaderSession::M100UhfStopMulti() { return TunnelCommand(*this, kM100StopMulti); }

bool ReaderSession::M100UhfSetSelectParameter(int selParam, std::uint32_t pointer, int maskLength,
                                              int truncate, const std::uint8_t* mask,
                                              int maskSize) {
    if (maskSize < 0 || maskSize > kMaxMaskBytes || (mask == nullptr && maskSize > 0) ||
        !ArgumentsFit(*this, {ByteField(selParam), ByteField(maskLength), ByteField(truncate)})) {
        return false;
    }
    Parameters parameters{Low8(selParam)};
    PutBe32(parameters, pointer);
    parameters.push_back(Low8(maskLength));
    parameters.push_back(Low8(truncate));
    if (maskSize > 0) parameters.insert(parameters.end(), mask, mask + maskSize);
    return EchoedCommand(*this, kM100SetSelect, parameters);
}

bool ReaderSession::M100UhfSetInventoryMode(int mode) {
    return ByteParameterCommand(*this, kM100SetInventoryMode, mode, EchoedCommand);
}

bool ReaderSession::M100UhfReadData(std::uint32_t password, int bank, int start, int count,
                                    std::uint8_t* output, int* length) {
    if (output == nullptr ||
        !AccessArgumentsFit(*this, bank, start, count, kMaxReadWords, length)) {
        return false;
    }
    const std::optional<Parameters> answer = QueryCommand(
        *this, kM100ReadData, kAccessHeader, AccessParameters(password, bank, start, count));
    if (!answer) return false;
    const std::span<const std::uint8_t> p = *answer;
    // EPC words from the PC's top five bits.
    const std::size_t at = kAccessHeader + 2 * static_cast<std::size_t>(p[1] >> 3);
    const auto bytes = static_cast<std::size_t>(2 * count);
    if (p.size() < at + bytes) {
        SetErrorCode(LCEC_RECV_TIME_OUT);
        return false;
    }
    std::copy_n(p.begin() + static_cast<std::ptrdiff_t>(at), bytes, output);
    *length = static_cast<int>(bytes);
    return true;
}

bool ReaderSession::M100UhfWriteData(std::uint32_t password, int bank, int start, int count,
                                     const std::uint8_t* data, int* length) {
    if (data == nullptr || !AccessArgumentsFit(*this, bank, start, count, kMaxWriteWords, length)) {
        return false;
    }
    Parameters parameters = AccessParameters(password, bank, start, count);
    parameters.insert(parameters.end(), data, data + 2 * count);
    if (!EchoedCommand(*this, kM100WriteData, parameters)) return false;
    *length = 2 * count;
    return true;
}

bool ReaderSession::M100UhfLockUnLock(std::uint32_t password, const std::uint8_t* payload,
                                      int size) {
    if (payload == nullptr || size != static_cast<int>(kLockPayloadSize)) return false;
    Parameters parameters;
    PutBe32(parameters, password);
    parameters.insert(parameters.end(), payload, payload + kLockPayloadSize);
    return EchoedCommand(*this, kM100Lock, parameters);
}

bool ReaderSession::M100UhfKill(std::uint32_t password) {
    Parameters parameters;
    PutBe32(parameters, password);
    return EchoedCommand(*this, kM100Kill, parameters);
}

bool ReaderSession::M100UhfGetQueryParamter(std::uint16_t* value) {
    if (value == nullptr) return false;
    const std::optional<Parameters> answer = QueryCommand(*this, kM100GetQuery, 2);
    if (!answer) return false;
    *value = Be16(*answer, 0);
    return true;
}

bool ReaderSession::M100UhfSetQueryParamter(int value) {
    if (!ArgumentsFit(*this, {WordField(value)})) return false;
    Parameters parameters;
    PutBe16(parameters, value);
    return TunnelCommand(*this, kM100SetQuery, parameters);
}

bool ReaderSession::M100UhfSetRegion(int region) {
    return ByteParameterCommand(*this, kM100SetRegion, region, EchoedCommand);
}

bool ReaderSession::M100UhfSetRfChannel(int channel) {
    return ByteParameterCommand(*this, kM100SetChannel, channel, EchoedCommand);
}

bool ReaderSession::M100UhfGetRfChannel(std::uint8_t* channel) {
    if (channel == nullptr) return false;
    const std::optional<Parameters> answer = QueryCommand(*this, kM100GetChannel, 1);
    if (!answer) return false;
    *channel = (*answer)[0];
    return true;
}

bool ReaderSession::M100UhfSetFHSS(int on) {
    return ByteParameterCommand(*this, kM100SetFhss, on, TunnelCommand);
}

bool ReaderSession::M100UhfGetPower(std::uint16_t* power) {
    if (power == nullptr) return false;
    const std::optional<Parameters> answer = QueryCommand(*this, kM100GetPower, 2);
    if (!answer) return false;
    *power = Be16(*answer, 0);
    return true;
}

bool ReaderSession::M100UhfSetPower(int power) {
    if (!ArgumentsFit(*this, {WordField(power)})) return false;
    Parameters parameters;
    PutBe16(parameters, power);
    return EchoedCommand(*this, kM100SetPower, parameters);
}

bool ReaderSession::M100UhfSetCW(int on) {
    return ByteParameterCommand(*this, kM100SetCw, on, TunnelCommand);
}

bool ReaderSession::M100UhfReadModemParameter(std::uint8_t* mixerGain, std::uint8_t* ifGain,
                                              std::uint16_t* threshold) {
    if (mixerGain == nullptr || ifGain == nullptr || threshold == nullptr) return false;
    const std::optional<Parameters> answer = QueryCommand(*this, kM100ReadModem, 4);
    if (!answer) return false;
    *mixerGain = (*answer)[0];
    *ifGain = (*answer)[1];
    *threshold = Be16(*answer, 2);
    return true;
}

bool ReaderSession::M100UhfSetModemParameter(int mixerGain, int ifGain, int threshold) {
    if (!ArgumentsFit(*this, {ByteField(mixerGain), ByteField(ifGain), WordField(threshold)})) {
        return false;
    }
    Parameters parameters{Low8(mixerGain), Low8(ifGain)};
    PutBe16(parameters, threshold);
    return EchoedCommand(*this, kM100SetModem, parameters);
}

bool ReaderSession::M100UhfScanJammer(std::uint8_t* start, std::uint8_t* end, std::uint8_t* output,
                                      int* length) {
    return ScanChannels(*this, kM100ScanJammer, start, end, output, length);
}

bool ReaderSession::M100UhfScanRssi(std::uint8_t* start, std::uint8_t* end, std::uint8_t* output,
                                    int* length) {
    return ScanChannels(*this, kM100ScanRssi, start, end, output, length);
}
