/*
 * Builds one simulated reader and exposes it at once over a loopback TCP server, a
 * pseudo-terminal, a fake HID backend and an attached callback, with every route reaching the
 * reader through one ReaderPort. Open plugs a ReaderSession into the chosen route with a fresh
 * transport. The fault, request and reader helpers also go through the port's WithReader rather
 * than touching the reader directly. Every handled command answers with Answer's output after
 * frameMs.
 */
#pragma once

// The driver's session over its device routes against one simulated reader: loopback TCP,
// a pseudo-terminal, the fake HID backend and the caller's callback.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/protocol/reader_session.h"
#include "core/transport/hid_transport.h"
#include "core/transport/serial_transport.h"
#include "core/transport/tcp_client.h"
#include "sim/adapters/hid_backend_adapter.h"
#include "sim/adapters/pty_adapter.h"
#include "sim/adapters/reader_port.h"
#include "sim/adapters/tcp_server.h"
#include "sim/callback_adapter.h"
#include "sim/simulated_reader.h"

namespace korvicard_test {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The constructor installs no handler for this command, so requests using it reach the reader
// without one.
constexpr std::uint8_t kUnhandled = 0xEE;

// Milliseconds since start, truncated toward zero by duration_cast.
inline long ElapsedMs(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Every handled command answers its payload XOR the command byte.
inline Bytes Answer(std::uint8_t command, const Bytes& payload) {
    // Copies at most 251 payload bytes, so a 300-byte payload yields 251 answer bytes; command
    // 0x10 with payload {0x01, 0x10} yields {0x11, 0x00}.
    Bytes out(payload.begin(),
              payload.begin() + static_cast<long>(std::min<std::size_t>(payload.size(), 251)));
    for (std::uint8_t& b : out) b ^= command;
    return out;
}

enum class Route { kTcp, kSerial, kHid, kCallback };

inline const char* RouteName(Route route) {
    switch (route) {
        case Route::kTcp:
            return "Tcp";
        case Route::kSerial:
            return "Serial";
        case Route::kHid:
            return "Hid";
        case Route::kCallback:
            return "Callback";
    }
    // Reached only for a Route value outside the four enumerators.
    return "";
}

// A simulated reader reachable on all routes at once, taking frameMs for each request.
class SimRoutes {
  public:
    static constexpr int kCallbackHandle = 7301;

    // Member order matters: reader is declared before port_, which is built on it, and tcp and pty
    // come after port_, which they are built on. Handlers are set for 255 of the 256 commands,
    // each reply carrying delayMs = frameMs.
    explicit SimRoutes(int frameMs = 0) : port_(reader), tcp(port_), pty(port_) {
        for (int command = 0; command < 256; ++command) {
            if (command == kUnhandled) continue;
            reader.SetHandler(static_cast<std::uint8_t>(command), [frameMs](const sim::Request& r) {
                sim::Reply reply = sim::Reply::Ok(Answer(r.command, r.payload));
                reply.delayMs = frameMs;
                return reply;
            });
        }
        EXPECT_TRUE(tcp.Start());
        EXPECT_TRUE(pty.Start());
    }
    // Detaches the callback handle whether or not the callback route was opened.
    ~SimRoutes() { sim::DetachSimulator(kCallbackHandle); }

    // Opens a session on route with its stored transport, as the open export does.
    bool Open(ReaderSession& session, Route route, int openTimeout = 1) {
        // Each stream route replaces the session's transport and opens it through OpenDevice with
        // openTimeout. The callback route skips OpenDevice and ignores openTimeout: it only sets
        // the handle and callback, then attaches the reader under kCallbackHandle.
        switch (route) {
            case Route::kTcp:
                session.SetTcpClient(std::make_unique<TcpClient>());
                return session.OpenDevice("127.0.0.1", tcp.Port(), 0, 0, openTimeout);
            case Route::kSerial:
                session.SetSerialTransport(std::make_unique<SerialTransport>());
                return session.OpenDevice(pty.SlavePath().c_str(), 0, 0, 0, openTimeout);
            case Route::kHid:
                session.SetHidTransport(std::make_unique<HidTransport>(Hid()));
                return session.OpenDevice("", 0, 0, 0, openTimeout);
            case Route::kCallback:
                // The caller's transport, on the test's thread like every other request.
                session.SetHandleId(kCallbackHandle);
                session.SetExtendReadWrite(sim::SimulatorTransport);
                sim::AttachSimulator(kCallbackHandle, reader);
                return true;
        }
        return false;
    }
    // Each call builds a new fake HID backend over the same port, so it answers from the same
    // reader; by default it lists one device.
    std::unique_ptr<HidBackend> Hid(std::vector<HidDeviceInfo> devices = DefaultHid()) {
        return std::make_unique<sim::HidBackendAdapter>(port_, std::move(devices));
    }
    static std::vector<HidDeviceInfo> DefaultHid() {
        return {{sim::HidBackendAdapter::kVendor, sim::HidBackendAdapter::kProduct,
                 sim::HidBackendAdapter::kPath}};
    }
    void QueueFault(const sim::Fault& fault) {
        port_.WithReader([&](sim::SimulatedReader& r) { r.QueueFault(fault); });
    }
    // Runs f(reader) while no adapter uses it.
    template <class F>
    auto WithReader(F&& f) {
        return port_.WithReader(std::forward<F>(f));
    }
    std::size_t RequestCount() {
        return port_.WithReader([](sim::SimulatedReader& r) { return r.Requests().size(); });
    }
    // Precondition: at least one request has been recorded, because back() is called on the
    // request list.
    sim::Request LastRequest() {
        return port_.WithReader([](sim::SimulatedReader& r) { return r.Requests().back(); });
    }

    sim::SimulatedReader reader;

  private:
    sim::ReaderPort port_;

  public:
    sim::TcpServer tcp;
    sim::PtyAdapter pty;
};

// Builds an owned copy from the session's reply payload range.
inline Bytes Payload(const ReaderSession& session) {
    return Bytes(session.ReplyPayload().begin(), session.ReplyPayload().end());
}

}  // namespace korvicard_test
