#pragma once

// A scripted server on this process's own loopback address for the fuzz targets: it reads
// each request (a 32-bit little-endian length first, as identity-server messages and photo
// decoder requests have it) and answers it with the next scripted reply, as raw bytes, and
// closes the connection after the last one, so a client waiting for more of a cut reply is let
// go at once. Nothing leaves the loopback address.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

#include "core/identity/two_id_server_message.h"

namespace fuzz_server {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::array<std::uint8_t, 8> kReplyKey = {'f', 'u', 'z', 'z', 'k', 'e', 'y', '1'};

// The server's address: the first of 127.0.0.230-254 free on every port served (another run
// of the suite, or another target beside this one, may hold one).
struct Address {
    char text[16] = "127.0.0.230";
    std::array<std::uint8_t, 4> bytes = {127, 0, 0, 230};
};

inline Address& ServerAddress() {
    static Address address;
    return address;
}

struct Script {
    std::vector<Bytes> replies;
    std::size_t next = 0;
};

inline std::mutex& ScriptMutex() {
    static std::mutex mutex;
    return mutex;
}

inline Script& TheScript() {
    static Script script;
    return script;
}

// The replies of the next exchanges, in order.
inline void SetReplies(std::vector<Bytes> replies) {
    std::lock_guard<std::mutex> lock(ScriptMutex());
    TheScript() = {std::move(replies), 0};
}

inline bool ReadAll(int fd, std::uint8_t* out, std::size_t size) {
    while (size > 0) {
        pollfd pfd{fd, POLLIN, 0};
        // A client waiting for the rest of a cut reply sends nothing: it is let go soon.
        if (poll(&pfd, 1, 100) != 1) return false;
        const ssize_t n = recv(fd, out, size, 0);
        if (n <= 0) return false;
        out += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

inline void WriteAll(int fd, const Bytes& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// A well-formed identity-server reply: length, key, status, payload, scrambled from byte 12.
inline Bytes BuildReply(std::int32_t status, const Bytes& payload) {
    Bytes message(16);
    const auto total = static_cast<std::uint32_t>(16 + payload.size());
    for (int i = 0; i < 4; ++i) {
        message[i] = static_cast<std::uint8_t>(total >> (8 * i));
        message[12 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(status) >> (8 * i));
    }
    std::copy(kReplyKey.begin(), kReplyKey.end(), message.begin() + 4);
    message.insert(message.end(), payload.begin(), payload.end());
    ScrambleServerMessage(message.data(), message.size(), kReplyKey.data());
    return message;
}

inline void Serve(int connection) {
    for (;;) {
        // One request: its length, then the rest.
        std::uint8_t header[4];
        if (!ReadAll(connection, header, 4)) return;
        const std::uint32_t length = header[0] | header[1] << 8 | header[2] << 16 |
                                     static_cast<std::uint32_t>(header[3]) << 24;
        if (length < 24 || length > 65536) return;
        Bytes request(length);
        std::memcpy(request.data(), header, 4);
        if (!ReadAll(connection, request.data() + 4, length - 4)) return;
        Bytes reply;
        bool last = true;
        {
            std::lock_guard<std::mutex> lock(ScriptMutex());
            Script& script = TheScript();
            if (script.next < script.replies.size()) reply = script.replies[script.next++];
            last = script.next >= script.replies.size();
        }
        WriteAll(connection, reply);
        if (last) return;
    }
}

// Listens on every port at the first address where all are free, for the life of the
// process, one connection at a time per port.
inline void Start(std::initializer_list<int> ports) {
    std::vector<int> listeners;
    for (int last = 230; last < 255 && listeners.size() < ports.size(); ++last) {
        for (const int listener : listeners) close(listener);
        listeners.clear();
        for (const int port : ports) {
            const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int one = 1;
            setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(port));
            address.sin_addr.s_addr = htonl(0x7F000000u | static_cast<std::uint32_t>(last));
            if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                listen(listener, 8) != 0) {
                close(listener);
                break;
            }
            listeners.push_back(listener);
        }
        if (listeners.size() == ports.size()) {
            std::snprintf(ServerAddress().text, sizeof ServerAddress().text, "127.0.0.%d", last);
            ServerAddress().bytes[3] = static_cast<std::uint8_t>(last);
        }
    }
    if (listeners.size() != ports.size()) __builtin_trap();
    for (const int listener : listeners) {
        std::thread([listener] {
            for (;;) {
                const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0) continue;
                Serve(connection);
                close(connection);
            }
        }).detach();
    }
}

// Replies cut from the input, each a 2-byte little-endian length L and L bytes: raw bytes
// when the first is odd, else a status byte and the payload, built into a well-formed reply.
// firstBuilt: the first reply is always built, and is handed to adjustFirst before.
template <class AdjustFirst>
std::vector<Bytes> CutReplies(const std::uint8_t* data, std::size_t size, bool firstBuilt,
                              AdjustFirst&& adjustFirst) {
    std::vector<Bytes> replies;
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t length =
            std::min<std::size_t>(data[at] | data[at + 1] << 8, size - at - 2);
        at += 2;
        const Bytes piece(data + at, data + at + length);
        at += length;
        if (piece.empty()) continue;
        const bool first = replies.empty();
        if ((piece[0] & 1) != 0 && !(first && firstBuilt)) {
            replies.emplace_back(piece.begin() + 1, piece.end());
            continue;
        }
        Bytes payload = piece.size() > 2 ? Bytes(piece.begin() + 2, piece.end()) : Bytes{};
        if (first && firstBuilt) adjustFirst(payload);
        const std::int32_t status = piece.size() > 1 ? static_cast<std::int8_t>(piece[1]) : 0;
        replies.push_back(BuildReply(status, payload));
    }
    return replies;
}

}  // namespace fuzz_server
