#pragma once

// A reader written from the wire format whose frames leave on a timeline of their own: what
// it sends for a request may leave after the replies to later requests, or again later, and
// it may send frames that answer no request. It serves one route (TCP, a pseudo-terminal or
// the caller's callback) and records what it answered to each request.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "core/protocol/reader_session.h"
#include "driver/core/transport/loopback_peer.h"
#include "driver/core/transport/sim_routes.h"
#include "sim/adapters/wake_event.h"
#include "sim/callback_pieces.h"
#include "sim/reader_codec.h"

namespace korvicard_test {

class TimedReaderPeer {
  public:
    struct Frame {
        Bytes bytes;
        int delayMs = 0;  // after the arrival of the request that prompted it
    };
    // The frames sent as request number index (from 0) arrives.
    using Behaviour = std::function<std::vector<Frame>(
        TimedReaderPeer& peer, const sim::Request& request, std::size_t index)>;
    static constexpr int kCallbackHandle = 7302;

    explicit TimedReaderPeer(Behaviour behaviour);
    ~TimedReaderPeer();
    TimedReaderPeer(const TimedReaderPeer&) = delete;
    TimedReaderPeer& operator=(const TimedReaderPeer&) = delete;

    // Opens session to this reader over route: TCP, serial (a pseudo-terminal) or callback.
    bool Open(ReaderSession& session, Route route, int openTimeout = 1);

    // A success reply to the request, with a payload made for it (from its index and its
    // own payload), recorded as what the reader answered to it.
    Bytes Answer(const sim::Request& request, std::size_t index);
    // A failure reply to the request: its status (any but 0), byte 3 and the code in byte
    // 4, recorded as what the reader answered to it.
    Bytes Fail(const sim::Request& request, std::size_t index, std::uint8_t status,
               std::uint8_t byte3, std::uint8_t code);
    // The payload answered to the request sent with mask.
    std::optional<Bytes> AnswerTo(const FrameMask& mask) const;
    // The code of the failure answered to the request sent with mask.
    std::optional<int> FailureTo(const FrameMask& mask) const;

  private:
    using Clock = std::chrono::steady_clock;

    static int Callback(int handle, int direction, unsigned char* buffer, int size);
    // Serves a byte stream until the other side is gone or the peer stops.
    void ServeStream(int fd);
    // A whole request frame arrived: its frames go on the timeline.
    void Arrived(std::span<const std::uint8_t> frame, Clock::time_point arrival);
    // Takes the frames due by now off the timeline, in order.
    std::vector<Bytes> TakeDue(Clock::time_point now);

    Behaviour behaviour_;
    mutable std::mutex mutex_;
    std::size_t requests_ = 0;
    std::map<FrameMask, Bytes> answers_;
    std::map<FrameMask, int> failures_;
    std::multimap<Clock::time_point, Bytes> timeline_;
    // The callback route.
    sim::WrittenRequest written_;
    std::deque<sim::PendingOutput> readable_;
    // The stream routes.
    sim::WakeEvent stop_;
    std::unique_ptr<LoopbackPeer> tcp_;
    int ptyMaster_ = -1;
    int ptySlave_ = -1;
    std::thread ptyThread_;
};

}  // namespace korvicard_test
