// Identity-server answers to the server-box commands (status, manager message, wait times,
// last error, time records, PSAM reset and commands, MAC address, MCU serial, app
// configuration, power and LED), to the reads relayed through an identity server (plain and
// alternative mode, the PSAM preamble, the fall-backs of the wireless reads), and the photo
// decoder's answer. A server on this process's own loopback address answers (fuzz_server.h);
// every count a command returns stays within the buffer it was given.
//
// Input: byte 0 picks the operation. For the decoder, byte 1 odd: the rest is the picture of
// a well-formed answer; even: the rest is the answer as raw bytes. Otherwise the rest is cut
// into server replies (fuzz_server::CutReplies).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "core/protocol/reader_protocol_constants.h"
#include "fuzz_reader.h"
#include "fuzz_server.h"
#include "korvicard/KorviCardDriver.h"

namespace {

using fuzz_server::Bytes;

constexpr int kPort = 31213;
constexpr std::size_t kRawPhotoSize = 1024;

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

// An int result of a command that copies into size bytes: -1, 0 or at most size.
void CheckCount(int result, int size) { Require(result >= -1 && result <= size); }

// The operations by name; the seed corpus (make_seeds.py) picks them by these names, and
// the photo decoder by the place after the last.
struct Operation {
    const char* name;
    void (*run)(ReaderSession&, const char* host);
};

const Operation kOperations[] = {
    {"check_status",
     [](ReaderSession& s, const char* host) { s.GetSamvCheckStatusByServer(host, kPort); }},
    {"manager_message",
     [](ReaderSession& s, const char* host) {
         std::vector<char> text(37);
         s.GetSamvManagerMessageByServer(host, kPort, text.data(), static_cast<int>(text.size()));
     }},
    {"wait_time",
     [](ReaderSession& s, const char* host) {
         Bytes buffer(16);
         s.GetSamvWaitTimeByInterval(host, kPort, buffer.data(), static_cast<int>(buffer.size()));
     }},
    {"last_error",
     [](ReaderSession& s, const char* host) {
         SamvLastErrorInfo record{};
         s.GetSamvLastErrorInfo(host, kPort, &record);
     }},
    {"time_info",
     [](ReaderSession& s, const char* host) {
         std::vector<SamvTimeInfoEntry> items(80);
         s.GetSamvSendReceivTimeInfo(host, kPort, items.data(), static_cast<int>(items.size()));
     }},
    {"reset_psam",
     [](ReaderSession& s, const char* host) {
         Bytes buffer(20);
         CheckCount(s.ResetPsamByServer(host, kPort, buffer.data(), 20), 20);
     }},
    {"psam_command",
     [](ReaderSession& s, const char* host) {
         Bytes buffer = {0x00, 0x84, 0x00, 0x00, 0x08, 0, 0, 0, 0, 0};
         CheckCount(s.PsamCommandByServer(host, kPort, buffer.data(), 5, 10), 10);
     }},
    {"mac_serial",
     [](ReaderSession& s, const char* host) {
         Bytes mac(6);
         CheckCount(s.GetTwoIdServerMacAddress(host, kPort, mac.data(), 6), 6);
         Bytes serial(12);
         CheckCount(s.GetTwoIdServerMcuSerialNo(host, kPort, serial.data(), 12), 12);
     }},
    {"app_config",
     [](ReaderSession& s, const char* host) {
         KorviCardAppConfig config{};
         const int size = sizeof config;
         CheckCount(s.GetTwoIdServerAppConfig(host, kPort, &config), size);
         CheckCount(s.SetTwoIdServerAppConfig(host, kPort, &config), size);
         CheckCount(s.ClearTwoIdServerAppConfig(host, kPort, &config), 1);
     }},
    {"settings",
     [](ReaderSession& s, const char* host) {
         const std::uint8_t block[16] = {};
         CheckCount(s.ChangeTwoIdServerAppConfigPassword(host, kPort, "old", "new"), 1);
         CheckCount(s.PowerOnOffOtherDevice(host, kPort, 1, block), 1);
         CheckCount(s.SamvLedOnOff(host, kPort, 1), 1);
     }},
    // The reads relayed through an identity server, by a card that answers every command
    // with 8 bytes and 90 00.
    {"relay",
     [](ReaderSession& s, const char* host) {
         auto record = std::make_unique<TwoIdInfoParam>();
         s.GetTwoIdInfoByServerEx(host, kPort, record.get(), 1);
     }},
    {"psam_relay",
     [](ReaderSession& s, const char* host) {
         auto record = std::make_unique<TwoIdInfoParam>();
         s.GetTwoIdInfoByPsamServer(host, kPort, record.get(), 1, false);
     }},
    {"psam_relay_alternative",
     [](ReaderSession& s, const char* host) {
         auto record = std::make_unique<TwoIdInfoParam>();
         s.GetTwoIdInfoByPsamServer(host, kPort, record.get(), 1, true);
     }},
    {"wireless",
     [](ReaderSession& s, const char* host) {
         auto record = std::make_unique<TwoIdInfoParam>();
         s.GetTwoIdInfoByWireless(host, kPort, record.get(), 1, true);
     }},
};

// The photo decoder's answer for a raw photo of zeros: the picture scrambled as the decoder
// scrambles it, its check byte begun from the request's.
Bytes DecoderAnswer(const std::uint8_t* picture, std::size_t size) {
    const std::size_t n = std::min<std::size_t>(size, 4096);
    std::uint8_t requestCheck = 0;
    for (std::size_t p = 0; p < kRawPhotoSize; ++p) {
        std::uint8_t byte = static_cast<std::uint8_t>(p & 0xFF);
        if (p % 20 == 0) byte ^= kDecoderRequestKey1;
        if (p % 30 == 0) byte ^= kDecoderRequestKey2;
        requestCheck ^= byte;
    }
    Bytes answer(kDecoderReplySize, 0);
    for (int i = 0; i < 4; ++i) answer[i] = static_cast<std::uint8_t>(n >> (8 * i));
    std::uint8_t check = requestCheck;
    for (std::size_t p = 0; p < n; ++p) {
        std::uint8_t byte = static_cast<std::uint8_t>(picture[p] ^ (p & 0xFF));
        if (p % 20 == 0) byte ^= kDecoderReplyKey1;
        if (p % 30 == 0) byte ^= kDecoderReplyKey2;
        answer[32 + p] = byte;
        check ^= byte;
    }
    answer[31] = check;
    return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool started = [] {
        fuzz_server::Start({kPort, kDecoderPort});
        return true;
    }();
    (void)started;
    const char* host = fuzz_server::ServerAddress().text;
    if (size < 2) return 0;
    ReaderSession session;
    fuzz_reader::AttachCard(session);

    const std::size_t choice = data[0] % (std::size(kOperations) + 1);
    if (choice == std::size(kOperations)) {
        fuzz_server::SetReplies({(data[1] & 1) != 0 ? DecoderAnswer(data + 2, size - 2)
                                                    : Bytes(data + 2, data + size)});
        auto record = std::make_unique<TwoIdInfoParam>();
        if (session.WlDecodeByServer(host, record.get())) {
            Require(record->unTwoIdPhotoJpegLength >= 0 &&
                    static_cast<std::size_t>(record->unTwoIdPhotoJpegLength) <=
                        sizeof record->arrTwoIdPhotoJpeg);
        }
        return 0;
    }
    fuzz_server::SetReplies(
        fuzz_server::CutReplies(data + 1, size - 1, false, [](fuzz_server::Bytes&) {}));
    kOperations[choice].run(session, host);
    return 0;
}
