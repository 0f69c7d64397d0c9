#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/protocol/mask_generator.h"

// Tells which request a reply frame answers, from what every reader gives: each reply is
// scrambled with its own request's mask, and a success reply reads status 0 and payload
// length L - 4 under that mask. Mask bytes 1 and 2 scramble exactly those two bytes, so a
// success reply reads as one under every mask with its request's pair of bytes 1 and 2,
// and under no other. Nothing else of a reply is relied on: its sequence byte and a failure
// reply's payload length are the reader's to choose, and so are how often and in what order
// it answers.
//
// A reply that comes after its wait arrives during a later request's wait. So that it is
// never taken for that request:
//  - every request that went out is kept, answered or not, for kKeptFor and among the newest
//    kMaxKept; each request's mask is chosen with a pair that no kept request has, so a
//    success reply belongs to exactly one kept request;
//  - a success reply of a kept request other than the current one is not the current's;
//  - a frame that reads status 0 under the current request's mask without being its success
//    answers no request on the link;
//  - readers answer in order, as a rule: a failure reply (whose mask nothing tells, since
//    only its code is fixed) while earlier requests are still owed a reply is the oldest
//    one's; the session keeps it in case the current request's own never comes (when that
//    owed request was lost, the failure was the current one's). Once a later request is
//    answered, an earlier one that never was is owed nothing more (its successes are still
//    known).
//
// Failure shapes learnt from failures taken in time (status, and payload length against
// L - 4, under the request's mask) also steer the mask choice: the pair at which such a
// failure would read as a success is kept free as well, so neither a late failure nor the
// current request's own reads as the other's success. The cost per request is a few table
// look-ups, the same after a day of requests as after the first.
class ReplyRecognition {
  public:
    using Clock = std::chrono::steady_clock;

    // How long after it went out a request's replies are still known as its own.
    static constexpr std::chrono::minutes kKeptFor{10};
    // Failure shapes remembered, newest first.
    static constexpr std::size_t kMaxShapes = 8;
    // Requests kept at most, the current one among them; the oldest is let go first. Each
    // takes its pair and the pairs its failure shapes reach: with every shape learnt, no
    // more than half of all pairs are taken, so a free one is a draw or two away.
    static constexpr std::size_t kMaxKept = (std::size_t{1} << 16) / (2 * (1 + kMaxShapes));
    // Masks drawn before the pair of the last one is moved to a free one.
    static constexpr int kMaskDraws = 8;

    ReplyRecognition();
    ~ReplyRecognition();
    ReplyRecognition(const ReplyRecognition&) = delete;
    ReplyRecognition& operator=(const ReplyRecognition&) = delete;

    // The mask for the next request: the first of kMaskDraws masks from draw whose pair is
    // free; else the last one with its bytes 1 and 2 moved to the nearest free pair.
    FrameMask ChooseMask(const FrameMaskSource& draw, Clock::time_point now);

    // The request with this mask went out: it is the current one from now on, and kept. The
    // one before it, unless it was answered, is owed a reply.
    void Sent(const FrameMask& mask, Clock::time_point now);

    enum class Verdict {
        kCurrent,      // the current request's reply: take it
        kEarlier,      // a success reply of another kept request: pass it over
        kOwedFailure,  // a failure while an earlier request is owed: its reply, as a rule
        kNoRequest,    // reads status 0 under the current mask, yet is no success: pass it over
    };
    // Whose reply the intact frame (length byte L >= 1, L + 1 bytes) is.
    Verdict Classify(const std::uint8_t* frame, Clock::time_point now);
    // True when the frame reads as a failure under mask: a status byte that is not 0.
    static bool ReadsAsFailure(const std::uint8_t* frame, const FrameMask& mask);

    // A reply was taken for the current request: no earlier request is owed any more.
    void Answered();

    // The requests whose replies are known now, the current one among them.
    std::size_t KeptCount() const { return count_; }

  private:
    using Pair = std::uint16_t;
    struct Kept {
        Pair pair = 0;
        Clock::time_point until;
    };

    static Pair PairOf(const FrameMask& mask);
    // The pair under which the frame reads as a success (L >= 4).
    static Pair SuccessPairOf(const std::uint8_t* frame);

    bool IsKept(Pair pair) const;
    bool IsFree(Pair pair) const;
    // Lets go the kept requests whose time is over.
    void LetGoExpired(Clock::time_point now);
    void LetGoOldest();
    // The request number of the kept request in slot.
    std::uint64_t NumberAt(std::size_t slot) const;
    // The number of the oldest request still owed a reply; none is when it is not below the
    // current one's (next_ - 1).
    std::uint64_t OldestOwed() const;
    void LearnShape(Pair shape);

    // Kept requests, oldest first: count_ of them from slot first_ on, in a ring of kMaxKept.
    std::unique_ptr<Kept[]> kept_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    // Per pair, 1 + the slot of the newest kept request with that pair; 0 for none.
    std::unique_ptr<std::uint16_t[]> holder_;
    // Requests are numbered as they go out; the next one gets next_.
    std::uint64_t next_ = 0;
    // Requests from this number to the current one (excluded) are owed a reply, unless let go.
    std::uint64_t firstOwed_ = 0;
    // The pair of the current request (next_ - 1), once one went out.
    Pair current_ = 0;
    // The current request saw a reply that was not its own.
    bool currentSawOthers_ = false;
    std::array<Pair, kMaxShapes> shapes_{};
    std::size_t shapeCount_ = 0;
    std::size_t nextShape_ = 0;
};
