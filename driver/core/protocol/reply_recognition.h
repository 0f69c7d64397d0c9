#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "core/protocol/mask_generator.h"

// Tells which request a reply frame answers, from what every reader gives: each reply is
// scrambled with its own request's mask, and a success reply reads status 0 and payload
// length L - 4 under that mask. Mask bytes 1 and 2 scramble exactly those two bytes, so a
// success reply reads as one under every mask with its request's pair of bytes 1 and 2,
// and under no other. Nothing else of a reply is relied on: its sequence byte and a failure
// reply's payload length are the reader's to choose.
//
// A reply that comes after its wait arrives during a later request's wait. So that it is
// never taken for that request:
//  - each request's mask is chosen with a pair that no request whose replies may still come
//    ("kept") has; a success reply then belongs to exactly one request;
//  - a success reply of a kept request other than the current one is not the current's;
//  - readers answer in order: a failure reply (whose mask nothing tells, since only its
//    code is fixed) while earlier requests are still owed a reply is the oldest one's; the
//    session keeps it in case the current request's own never comes (when that owed
//    request was lost, the failure was the current one's).
// Requests are kept by time: one owed a reply for kOwedKept after its wait, however many
// there are; one that was answered for its wait after its last reply (a module may answer
// one request with several frames), the newest kMaxAnswered of them. Once a later request
// is answered, an earlier one that never was will not be: it is let go.
//
// Failure shapes learnt from failures taken in time (status, and payload length against
// L - 4, under the request's mask) also steer the mask choice: the pair at which such a
// failure would read as a success is kept free as well, so neither a late failure nor the
// current request's own reads as the other's success. A reader that answers in time costs
// a table look-up or two per request.
class ReplyRecognition {
  public:
    using Clock = std::chrono::steady_clock;

    // How long a request that got no reply within its wait may still be answered.
    static constexpr std::chrono::minutes kOwedKept{10};
    // Answered requests kept for their further replies, newest first.
    static constexpr std::size_t kMaxAnswered = 256;
    // Failure shapes remembered, newest first.
    static constexpr std::size_t kMaxShapes = 8;
    // Masks drawn before the pair of the last one is moved to a free one.
    static constexpr int kMaskDraws = 8;

    ReplyRecognition();
    ~ReplyRecognition();
    ReplyRecognition(const ReplyRecognition&) = delete;
    ReplyRecognition& operator=(const ReplyRecognition&) = delete;

    // The mask for the next request: the first of kMaskDraws masks from draw whose pair is
    // free; else the last one with its bytes 1 and 2 moved to the nearest free pair.
    FrameMask ChooseMask(const FrameMaskSource& draw, Clock::time_point now);

    // The request with this mask went out: it is the current one from now on. The one
    // before it, unless it was answered, is owed a reply.
    void Sent(const FrameMask& mask, Clock::time_point now);

    enum class Verdict {
        kCurrent,      // the current request's reply: take it
        kEarlier,      // a success reply of another kept request: drop it
        kOwedFailure,  // a failure while an earlier request is owed: its reply, as a rule
    };
    // Whose reply the intact frame (length byte L >= 1, L + 1 bytes) is.
    Verdict Classify(const std::uint8_t* frame, Clock::time_point now);
    // True when the frame reads as a failure under mask: a status byte that is not 0.
    static bool ReadsAsFailure(const std::uint8_t* frame, const FrameMask& mask);

    // A reply was taken for the current request; its further replies may come up to wait.
    void Answered(Clock::duration wait, Clock::time_point now);
    // The current request's wait ended without a reply being taken.
    void WaitEnded(Clock::duration wait, Clock::time_point now);

  private:
    using Pair = std::uint16_t;
    // A request in the owed list or among the answered ones holds its pair while the pair
    // is kept until the time it noted (a later request may take the pair once it is free).
    struct Owed {
        Pair pair = 0;
        Clock::duration wait{};
        std::uint32_t until = 0;
    };
    struct AnsweredSlot {
        Pair pair = 0;
        std::uint32_t until = 0;
    };

    static Pair PairOf(const FrameMask& mask);
    // The pair under which the frame reads as a success (L >= 4).
    static Pair SuccessPairOf(const std::uint8_t* frame);

    std::uint32_t Ms(Clock::time_point t);
    bool IsKept(Pair pair, Clock::time_point now);
    bool IsFree(Pair pair, Clock::time_point now);
    void Keep(Pair pair, Clock::time_point now, Clock::duration keep);
    bool Holds(Pair pair, std::uint32_t until) const;
    // Frees the pair unless the current request has it or another holder took it since.
    void Release(Pair pair, std::uint32_t until);
    void RememberAnswered(Pair pair);
    // Lets go the owed requests before end: a later one was answered.
    void ReleaseOwed(std::deque<Owed>::iterator end);
    // The oldest owed request was answered: it leaves the owed ones and is kept, as an
    // answered request, for its further replies.
    void OldestOwedAnswered(Clock::time_point now);
    void LearnShape(Pair shape);

    // Per pair, when it stops being kept: milliseconds after epoch_, 0 for never kept.
    std::unique_ptr<std::uint32_t[]> keptUntil_;
    Clock::time_point epoch_;
    Pair current_ = 0;
    bool haveCurrent_ = false;
    bool currentAnswered_ = false;
    // The current request saw a reply that was not its own.
    bool currentSawOthers_ = false;
    Clock::duration currentWait_{};
    std::deque<Owed> owed_;  // oldest first
    std::array<AnsweredSlot, kMaxAnswered> answered_{};
    std::size_t nextAnswered_ = 0;
    std::array<Pair, kMaxShapes> shapes_{};
    std::size_t shapeCount_ = 0;
    std::size_t nextShape_ = 0;
};
