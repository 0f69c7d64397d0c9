// Replies over the reader's links as the input chooses them: the serial byte stream (a real
// pseudo-terminal, the reader on its master side) and HID reports put together into frames
// (a backend whose device hands out the input's reports). Reply frames, failures, stray and
// cut bytes, replies that come late or after the next request: every exchange ends within
// its buffers and a success reports a payload the frame holds.
//
// Input: byte 0 even: serial, odd: HID. Then items, each a kind byte: kind % 4 = 0 a reply
// frame and 1 a failure frame (scrambled for the request's mask) whose payload is the n bytes
// after a count byte n; 2 raw bytes (serial) or one report (HID) of the n bytes after n; 3 the
// items after it come after the next request.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "core/protocol/reader_open.h"
#include "core/transport/hid_transport.h"
#include "core/transport/serial_transport.h"
#include "fuzz_reader.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Kind { kReply, kFailure, kRaw };

struct Item {
    Kind kind;
    Bytes bytes;
};

using Batch = std::vector<Item>;

// At most kMaxBatches: the exchange sends three requests.
constexpr std::size_t kMaxBatches = 6;

std::vector<Batch> ParseBatches(const std::uint8_t* data, std::size_t size) {
    std::vector<Batch> batches(1);
    std::size_t at = 0;
    while (at < size) {
        const int kind = data[at++] % 4;
        if (kind == 3) {
            if (batches.size() == kMaxBatches) break;
            batches.emplace_back();
            continue;
        }
        const std::size_t n = at < size ? data[at++] : 0;
        const std::size_t count = std::min(n, size - at);
        batches.back().push_back({static_cast<Kind>(kind), Bytes(data + at, data + at + count)});
        at += count;
    }
    return batches;
}

Bytes FrameOf(const Item& item, const FrameMask& mask) {
    Bytes payload = item.bytes;
    if (payload.size() > 250) payload.resize(250);
    return fuzz_reader::ReplyFrame(payload, item.kind == Kind::kFailure, mask);
}

// The reader on a pseudo-terminal's master side: each batch after the next request (or,
// when none comes within 20 ms, as bytes that come late), then the line hangs up.
void ServeSerial(int master, const std::vector<Batch>& batches) {
    FrameMask mask{};
    for (std::size_t b = 0; b < batches.size(); ++b) {
        pollfd request{master, POLLIN, 0};
        if (poll(&request, 1, b == 0 ? 2000 : 20) == 1) {
            std::uint8_t frame[kFrameBufferSize];
            const ssize_t n = read(master, frame, sizeof frame);
            if (n >= 5) std::copy(frame + 1, frame + 5, mask.begin());
        }
        Bytes stream;
        for (const Item& item : batches[b]) {
            const Bytes bytes = item.kind == Kind::kRaw ? item.bytes : FrameOf(item, mask);
            stream.insert(stream.end(), bytes.begin(), bytes.end());
        }
        for (std::size_t sent = 0; sent < stream.size();) {
            pollfd room{master, POLLOUT, 0};
            if (poll(&room, 1, 20) != 1) break;
            const ssize_t n = write(master, stream.data() + sent, stream.size() - sent);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
    }
    // A hang-up drops the input the other side has not read: it is given 20 ms to read it.
    pollfd next{master, POLLIN, 0};
    poll(&next, 1, 20);
    close(master);
}

// HID: the reports of each batch arrive when the next request's first report is written;
// reports not read by then are dropped with the transport's discard.
struct HidScript {
    std::vector<Batch> batches;
    std::size_t next = 0;
    std::deque<Bytes> reports;
};

void ReleaseBatch(HidScript& script) {
    if (script.next >= script.batches.size()) return;
    for (const Item& item : script.batches[script.next++]) {
        if (item.kind == Kind::kRaw) {
            Bytes report = item.bytes;
            report.resize(HidTransport::kReportSize, 0);
            script.reports.push_back(report);
            continue;
        }
        const Bytes frame = FrameOf(item, fuzz_reader::Written().mask);
        for (std::size_t at = 0; at < frame.size();) {
            Bytes report;
            if (at > 0) {
                const std::size_t rest = frame.size() - at;
                report.push_back(rest > 63 ? 255 : static_cast<std::uint8_t>(rest));
            }
            const std::size_t take = std::min(frame.size() - at, 64 - report.size());
            report.insert(report.end(), frame.begin() + at, frame.begin() + at + take);
            at += take;
            report.resize(HidTransport::kReportSize, 0);
            script.reports.push_back(report);
        }
    }
}

class ScriptedDevice : public HidDevice {
  public:
    explicit ScriptedDevice(HidScript& script) : script_(script) {}
    bool WriteReport(const std::uint8_t* report, std::size_t length, int) override {
        if (length != HidTransport::kReportSize + 1) __builtin_trap();
        const bool first = fuzz_reader::Written().bytesLeft == 0;
        fuzz_reader::TakeWrittenPiece(report + 1);
        if (first) ReleaseBatch(script_);
        return true;
    }
    int ReadReport(std::uint8_t* buffer, std::size_t size, int) override {
        if (script_.reports.empty()) return 0;
        const Bytes report = script_.reports.front();
        script_.reports.pop_front();
        std::memcpy(buffer, report.data(), std::min(size, report.size()));
        return static_cast<int>(report.size());
    }

  private:
    HidScript& script_;
};

class ScriptedBackend : public HidBackend {
  public:
    explicit ScriptedBackend(HidScript& script) : script_(script) {}
    std::vector<HidDeviceInfo> Enumerate() override {
        return {{static_cast<std::uint16_t>(kReaderUsbVendorId),
                 static_cast<std::uint16_t>(kReaderUsbProductId), "scripted"}};
    }
    std::unique_ptr<HidDevice> OpenDevice(const std::string&) override {
        return std::make_unique<ScriptedDevice>(script_);
    }

  private:
    HidScript& script_;
};

// Three requests (the last in more than one report) and what their replies left.
void Exchange(ReaderSession& session) {
    std::uint8_t payload[100];
    for (std::size_t i = 0; i < sizeof payload; ++i) payload[i] = static_cast<std::uint8_t>(i);
    for (const unsigned length : {8u, 0u, 100u}) {
        if (session.Transact(0x10, payload, length, 1000)) {
            if (session.ReplyPayloadLength() > kMaxReplyPayload) __builtin_trap();
            std::uint8_t copy[kMaxReplyPayload];
            if (session.CopyReplyPayload(copy, sizeof copy) != session.ReplyPayloadLength()) {
                __builtin_trap();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    fuzz_reader::Setup();
    fuzz_reader::Written() = {};
    const std::vector<Batch> batches = ParseBatches(data + 1, size - 1);
    if (data[0] % 2 == 1) {
        HidScript script;
        script.batches = batches;
        ReaderSession session;
        session.SetHidTransport(
            std::make_unique<HidTransport>(std::make_unique<ScriptedBackend>(script)));
        if (session.OpenDevice("", 0, 0, 0, 1000)) Exchange(session);
        return 0;
    }
    int master = -1;
    int slave = -1;
    char name[64] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) __builtin_trap();
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    ReaderSession session;
    session.SetSerialTransport(std::make_unique<SerialTransport>());
    const bool opened = session.OpenDevice(name, 0, 0, 0, 1000);
    close(slave);
    if (!opened) __builtin_trap();
    std::thread reader(ServeSerial, master, std::cref(batches));
    Exchange(session);
    // The line hangs up on the reader's side too: what it has left to send goes nowhere.
    session.CloseDevice();
    reader.join();
    return 0;
}
