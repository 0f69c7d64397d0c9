#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "core/modules/m100_frame.h"
#include "core/modules/m100_frame_stream.h"

class ReaderSession;

// The reader command whose payload carries the module's frames both ways.
inline constexpr std::uint8_t kM100ReaderCommand = 30;

// The module's frames in the replies to the last request of command 30, read as one stream of
// bytes: the frames of the reply that came, then those of the replies after it. A reply that
// holds no whole frame (an empty one, stray bytes, the start of a frame) does not end the
// answer: the next reply is awaited, at an inventory's pace or until the command's wait ends.
class M100ModuleAnswer {
  public:
    using Clock = std::chrono::steady_clock;

    // Each further reply awaited up to eachMs.
    M100ModuleAnswer(ReaderSession& s, int eachMs) : s_(s), eachMs_(eachMs) {}
    // Further replies awaited until deadline.
    M100ModuleAnswer(ReaderSession& s, Clock::time_point deadline) : s_(s), deadline_(deadline) {}

    // Takes the payload of the reply that came.
    void Append(std::span<const std::uint8_t> payload) { stream_.Append(payload); }
    // The next whole frame, reading further replies while the bytes so far hold none; its
    // parameters stay valid until the next call. Nothing when the replies stop or the wait
    // ends first.
    std::optional<M100Frame> Next();
    // A tag was stored: the count of further replies starts again.
    void TagStored() { replies_ = 0; }
    // The code of the last bytes passed over (M100FrameStream::Skipped).
    int Skipped() const { return stream_.Skipped(); }

  private:
    // The wait for the next reply; 0 once the command's wait is over.
    int NextWaitMs() const;

    ReaderSession& s_;
    int eachMs_ = 0;
    std::optional<Clock::time_point> deadline_;
    M100FrameStream stream_;
    unsigned replies_ = 0;
};
