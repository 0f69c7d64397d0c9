/*
 * Decodes whole request frames arriving over TCP, a pseudo-terminal or the callback, and assigns
 * each one an index in arrival order. It then asks the behaviour which frames to send and queues
 * them on a timeline ordered by due time (arrival plus delay). ServeStream polls the stream and
 * the stop event, sleeping until the next frame is due, and sends due frames as they come due. The
 * callback route instead moves due frames into readable_ when the driver reads. mutex_ guards the
 * counter, the records and the timeline. calledMutex guards the static pointer through which the
 * callback finds its peer.
 */
#include "driver/core/transport/timed_reader_peer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/protocol/reader_protocol_constants.h"
#include "core/transport/serial_transport.h"
#include "core/transport/tcp_client.h"
#include "sim/adapters/request_stream.h"

namespace korvicard_test {

namespace {

// The peer that answers the callback of kCallbackHandle.
std::mutex calledMutex;
// Set by Open on the callback route; a later peer opening that route replaces an earlier one.
TimedReaderPeer* called = nullptr;

}  // namespace

TimedReaderPeer::TimedReaderPeer(Behaviour behaviour) : behaviour_(std::move(behaviour)) {}

// Unhooks the callback first so it cannot reach this peer again. Then the stop event ends
// ServeStream loops, and the pty thread is joined before its descriptors are closed, so it never
// polls a closed fd.
TimedReaderPeer::~TimedReaderPeer() {
    {
        std::lock_guard<std::mutex> lock(calledMutex);
        if (called == this) called = nullptr;
    }
    stop_.Raise();
    tcp_.reset();
    if (ptyThread_.joinable()) ptyThread_.join();
    if (ptyMaster_ >= 0) close(ptyMaster_);
    if (ptySlave_ >= 0) close(ptySlave_);
}

bool TimedReaderPeer::Open(ReaderSession& session, Route route, int openTimeout) {
    switch (route) {
        case Route::kTcp:
            tcp_ = std::make_unique<LoopbackPeer>([this](int fd) { ServeStream(fd); });
            session.SetTcpClient(std::make_unique<TcpClient>());
            return session.OpenDevice("127.0.0.1", tcp_->port(), 0, 0, openTimeout);
        case Route::kSerial: {
            char name[128] = {};
            termios raw{};
            cfmakeraw(&raw);
            // cfmakeraw turns off echo, line editing and byte translation, so frames cross the
            // pseudo-terminal unchanged. The thread serves the master end while the driver opens
            // the slave by its name.
            if (openpty(&ptyMaster_, &ptySlave_, name, &raw, nullptr) != 0) return false;
            ptyThread_ = std::thread([this] { ServeStream(ptyMaster_); });
            session.SetSerialTransport(std::make_unique<SerialTransport>());
            return session.OpenDevice(name, 0, 0, 0, openTimeout);
        }
        case Route::kCallback: {
            std::lock_guard<std::mutex> lock(calledMutex);
            called = this;
            session.SetHandleId(kCallbackHandle);
            session.SetExtendReadWrite(Callback);
            return true;
        }
        // The HID route is not served by this peer; Open returns false.
        case Route::kHid:
            break;
    }
    return false;
}

Bytes TimedReaderPeer::Answer(const sim::Request& request, std::size_t index) {
    // The payload starts with the index as little-endian, so index 258 gives {0x02, 0x01} followed
    // by the request's payload. A later request with the same mask overwrites the recorded answer.
    Bytes payload = {static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index >> 8)};
    payload.insert(payload.end(), request.payload.begin(), request.payload.end());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_[request.mask] = payload;
    }
    // The reader's own sequence counter.
    return sim::EncodeReply(static_cast<std::uint8_t>(0x80 + index), 0, payload, request.mask);
}

// The sequence byte wraps through the uint8_t cast: index 200 gives 0x80 + 200 = 328, which
// becomes 0x48.
Bytes TimedReaderPeer::Fail(const sim::Request& request, std::size_t index, std::uint8_t status,
                            std::uint8_t byte3, std::uint8_t code) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failures_[request.mask] = code;
    }
    const Bytes body = {static_cast<std::uint8_t>(0x80 + index), status, byte3, code};
    return sim::EncodeReplyFrame(body, request.mask);
}

std::optional<Bytes> TimedReaderPeer::AnswerTo(const FrameMask& mask) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = answers_.find(mask);
    if (found == answers_.end()) return std::nullopt;
    return found->second;
}

std::optional<int> TimedReaderPeer::FailureTo(const FrameMask& mask) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = failures_.find(mask);
    if (found == failures_.end()) return std::nullopt;
    return found->second;
}

// A frame that fails to decode is dropped without using up an index.
void TimedReaderPeer::Arrived(std::span<const std::uint8_t> frame, Clock::time_point arrival) {
    sim::Request request;
    if (sim::DecodeRequest(frame, request) != sim::RequestCheck::kOk) return;
    std::size_t index = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        index = requests_++;
    }
    // The behaviour runs without mutex_ held, because it calls Answer or Fail, which lock the same
    // non-recursive mutex and would deadlock. Frames with equal due times keep their insertion
    // order in the multimap.
    const std::vector<Frame> frames = behaviour_(*this, request, index);
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Frame& f : frames) {
        timeline_.emplace(arrival + std::chrono::milliseconds(f.delayMs), f.bytes);
    }
}

std::vector<Bytes> TimedReaderPeer::TakeDue(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Bytes> due;
    // upper_bound includes frames due exactly at now.
    const auto end = timeline_.upper_bound(now);
    for (auto it = timeline_.begin(); it != end; ++it) due.push_back(std::move(it->second));
    timeline_.erase(timeline_.begin(), end);
    return due;
}

void TimedReaderPeer::ServeStream(int fd) {
    // Each frame leaves when it is due, not behind the acknowledgement of the one before.
    const int one = 1;
    // On the pseudo-terminal master this call fails and its result is ignored.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sim::RequestStream stream;
    std::uint8_t buffer[512];
    for (;;) {
        int waitMs = -1;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!timeline_.empty()) {
                // Rounds up so poll does not wake before the first frame is due: 2.3 ms left gives
                // 3. An overdue frame gives 0, and an empty timeline gives -1, which waits with no
                // timeout.
                waitMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(
                                              timeline_.begin()->first - Clock::now())
                                              .count());
                if (waitMs < 0) waitMs = 0;
            }
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
        if (poll(fds, 2, waitMs) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        if (fds[0].revents != 0) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            // A read of 0 or a hard error means the other side is gone, and serving ends.
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
            const Clock::time_point arrival = Clock::now();
            if (n > 0) {
                for (const auto& frame :
                     stream.Feed({buffer, static_cast<std::size_t>(n)}, arrival)) {
                    Arrived(frame, arrival);
                }
            }
        }
        for (const Bytes& bytes : TakeDue(Clock::now())) {
            // MSG_NOSIGNAL keeps a closed TCP peer from raising SIGPIPE. On the pseudo-terminal,
            // send fails with ENOTSOCK, so the bytes are written with write instead. A short or
            // failed send ends serving.
            ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == ENOTSOCK) sent = write(fd, bytes.data(), bytes.size());
            if (sent != static_cast<ssize_t>(bytes.size())) return;
        }
    }
}

int TimedReaderPeer::Callback(int handle, int direction, unsigned char* buffer, int size) {
    // Returns 0 for another handle, a null buffer or a buffer smaller than one piece.
    if (handle != kCallbackHandle || buffer == nullptr || size < kCallbackPieceSize) return 0;
    // Held for the whole call, so the destructor cannot unhook or free the peer mid-call.
    std::lock_guard<std::mutex> lock(calledMutex);
    if (called == nullptr) return 0;
    const Clock::time_point now = Clock::now();
    if (direction == kCallbackDirectionWrite) {
        std::vector<std::uint8_t> frame;
        // Written pieces are gathered into a frame, and only a non-empty frame is passed to
        // Arrived.
        if (!called->written_.Take(buffer, frame)) return 0;
        if (!frame.empty()) called->Arrived(frame, now);
        return 1;
    }
    // On a read, all frames due by now join readable_, then one piece is filled from it.
    for (Bytes& bytes : called->TakeDue(now)) {
        called->readable_.push_back({std::move(bytes), true, now, 0});
    }
    sim::FillReadPiece(called->readable_, buffer, now);
    return 1;
}

}  // namespace korvicard_test
