// Identity-server messages: a reply of any bytes read by ReceiveServerReply (the length
// header checked against both buffers, the SAM short answers, the JPEG kept), and the
// dispatch flow of KorviCardGetTwoIdInfoByMcuServer with scripted server replies: the
// dispatch answer's layout (decoder address, port, stored block, error text), the relay's
// start, authentication and chunk answers, the result payload of both layouts and the
// fall-backs. A server on this process's own loopback address answers; the decoder address
// of every dispatch answer is set to it, so nothing leaves the loopback address.
//
// Input: byte 0 even: the rest is one reply as raw bytes. Odd: the rest is cut into replies,
// each a 2-byte little-endian length L and L bytes: raw bytes when the first is odd, else a
// status byte and the payload, built into a well-formed message (the first reply always).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/identity/two_id_server_message.h"
#include "core/transport/tcp_client.h"
#include "fuzz_reader.h"
#include "fuzz_server.h"
#include "korvicard/KorviCardDriver.h"

namespace {

constexpr int kPort = 31213;  // the dispatch server's port; the relay is sent here too

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool started = [] {
        fuzz_server::Start({kPort});
        return true;
    }();
    (void)started;
    const char* serverAddress = fuzz_server::ServerAddress().text;
    if (size < 2) return 0;
    fuzz_reader::Setup();

    if ((data[0] & 1) == 0) {
        fuzz_server::SetReplies({fuzz_server::Bytes(data + 2, data + size)});
        TcpClient client;
        if (!client.Connect(serverAddress, kPort, 1)) return 0;
        client.SetReceiveTimeoutMs(1000);
        // A request, so the server answers it with the raw bytes.
        std::uint8_t key[8] = {'0', '1', '2', '3', '4', '5', '6', '7'};
        std::uint8_t parameters[8] = {};
        std::array<std::uint8_t, kServerBufferSize> buffer{};
        std::size_t requestLength = 0;
        SendServerRequest(&client, 1, key, parameters, nullptr, 0, buffer, &requestLength, true);
        std::int32_t status = 0;
        auto record = std::make_unique<TwoIdInfoParam>();
        const std::size_t outSize = 1 + data[1] * 40;
        auto out = std::make_unique<std::uint8_t[]>(outSize);
        std::size_t capacity = outSize;
        if (ReceiveServerReply(&client, &status, buffer, out.get(), &capacity, record.get(),
                               true) &&
            capacity > outSize) {
            __builtin_trap();
        }
        if (record->unTwoIdPhotoJpegLength < 0 ||
            static_cast<std::size_t>(record->unTwoIdPhotoJpegLength) >
                sizeof record->arrTwoIdPhotoJpeg) {
            __builtin_trap();
        }
        return 0;
    }

    // The whole dispatch flow: a card that answers every reader command with 8 bytes and
    // 90 00, the servers as scripted. The first reply answers the dispatch request: always
    // built, its decoder address and port this server's.
    fuzz_server::SetReplies(
        fuzz_server::CutReplies(data + 1, size - 1, true, [](fuzz_server::Bytes& payload) {
            if (payload.size() < 8) payload.resize(8, 0);
            std::copy(fuzz_server::ServerAddress().bytes.begin(),
                      fuzz_server::ServerAddress().bytes.end(), payload.begin());
            payload[4] = kPort & 0xFF;
            payload[5] = kPort >> 8;
            payload[6] = payload[7] = 0;
        }));
    ReaderSession session;
    fuzz_reader::AttachCard(session);
    auto record = std::make_unique<TwoIdInfoParam>();
    const std::uint32_t value = 0x01020304;
    session.GetTwoIdInfoByMcuServer(serverAddress, &value, "fuzz", record.get(), 1, 2, 1,
                                    (data[1] & 1) != 0);
    char text[80];
    session.GetTwoIdDispatchServerErrorInfo(text, sizeof text);
    if (std::memchr(text, 0, sizeof text) == nullptr) __builtin_trap();
    return 0;
}
