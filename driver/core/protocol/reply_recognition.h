#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/protocol/mask_generator.h"

// Tells which request a reply frame answers, from what every reader gives: each reply is
// scrambled with its own request's mask; a success reads status 0 and payload length L - 4
// under it; a failure reads any status but 0 and in byte 3 what the reader puts there, its
// payload length, 0 or a value of its own: statuses are many, byte 3 habits few.
//
// Byte 3 against L - 4 (the mark) reads a success's mask byte 2, and a failure's XOR the
// reader's habit (0 for the payload length, 1 for 0 beside a lone code, others once learnt).
// Byte 2 values that differ by habits (XORs of them) are alike. The newest requests are known,
// each with a byte 2 unlike every other's, as many as byte 2 tells apart (at most 128), ten
// minutes at most: a reply of a known request whose habit is learnt reads as that one's
// alone, and its status tells success or failure. The status and byte 2 pairs of many more
// (kMaxKept) stay out of the next mask, so none of their successes reads as its success.
//
// The current request's reply is taken at once, unless it reads as a failure and also as the
// success of a kept request not answered, or answered with a success of its length: then it
// is held, ahead of a failure of an answered known request or a frame no known request owns,
// which are held too. A success of another known request, or any reply of one still owed, is
// passed over. A held frame is the current request's failure only when nothing else is taken
// in its wait; taken so, alone, with nothing owed before, it teaches its habit. The cost per
// request is a few table look-ups.
class ReplyRecognition {
  public:
    using Clock = std::chrono::steady_clock;

    // How long after it went out a request's replies are still known as its own.
    static constexpr std::chrono::minutes kKeptFor{10};
    // Requests whose pairs are kept, the current one among them; the oldest is let go first.
    // No more than one pair in 18 is kept, so a free one is a step or two away.
    static constexpr std::size_t kMaxKept = (std::size_t{1} << 16) / 18;
    // Requests known at most: one for every two byte 2 values, which the habit 1 makes alike.
    static constexpr std::size_t kMaxKnown = 128;
    // Habits learnt beside 0 and 1, newest first.
    static constexpr std::size_t kMaxHabits = 2;

    ReplyRecognition();
    ~ReplyRecognition();
    ReplyRecognition(const ReplyRecognition&) = delete;
    ReplyRecognition& operator=(const ReplyRecognition&) = delete;

    // The mask for the next request: one drawn, its byte 2 moved to one unlike every known
    // request's and then its pair to a free one, where they are not.
    FrameMask ChooseMask(const FrameMaskSource& draw, Clock::time_point now);

    // The request with this mask went out: it is the current one from now on, kept and known.
    // The one before it, unless it was answered, is owed a reply.
    void Sent(const FrameMask& mask, Clock::time_point now);

    enum class Verdict {
        kCurrent,    // the current request's reply: take it
        kEarlier,    // a success of another known request, or a reply of an owed one: pass it
        kNoRequest,  // reads status 0, yet is no success: pass it over
        // Reads as the current request's failure and as the success of a kept request that
        // may still send it: the current request's failure if nothing else is taken in its
        // wait, before any frame held.
        kMaybeCurrent,
        kHeld,  // the current request's failure if nothing else is taken in its wait
    };
    // Whose reply the intact frame (length byte L >= 1, L + 1 bytes) is.
    Verdict Classify(const std::uint8_t* frame, Clock::time_point now);

    // A frame held in the current request's wait is taken as its failure.
    void TakeHeld(const std::uint8_t* frame);
    // A reply was taken for the current request: no earlier request is owed any more.
    void Answered();

    // The requests whose pairs are kept, the current one among them.
    std::size_t KeptCount() const { return count_; }
    // The requests whose replies byte 3 tells apart, the current one among them.
    std::size_t KnownCount() const { return knownCount_; }

  private:
    using Pair = std::uint16_t;
    struct Kept {
        Pair pair = 0;
        // kUnanswered, kAnsweredFailure, or the length byte of the success taken for it.
        std::uint8_t answer = 0;
        Clock::time_point until;
    };
    static constexpr std::uint8_t kUnanswered = 0;
    static constexpr std::uint8_t kAnsweredFailure = 1;

    static Pair PairOf(const FrameMask& mask);

    bool IsKept(Pair pair) const;
    // A byte 2 of a set no known request holds: b, or the oldest known one's set when
    // every set is held, else the next free set's.
    std::uint8_t FreeByte2(std::uint8_t b) const;
    // Moves the pair of mask to a free one, byte 2 within its set of alike values.
    void FreePair(FrameMask& mask) const;
    // Lets go the kept requests whose time is over.
    void LetGoExpired(Clock::time_point now);
    void LetGoOldest();
    void LetGoOldestKnown();
    // The request number of the kept request in slot.
    std::uint64_t NumberAt(std::size_t slot) const;
    // The number of the oldest request still owed a reply; none is when it is not below the
    // current one's (next_ - 1).
    std::uint64_t OldestOwed() const;
    void LearnHabit(std::uint8_t habit);
    // The sets of alike byte 2 values from the habits, and the known requests again, newest
    // first up to the first one whose set is taken.
    void SetAlike();

    static constexpr std::size_t kByteValues = 256;

    // Kept requests, oldest first: count_ of them from slot first_ to slot last_, in a ring of
    // kMaxKept. The newest knownCount_ of them, from slot knownFirst_ on, are known: at most
    // knownLimit_, one of each set of alike byte 2 values.
    std::unique_ptr<Kept[]> kept_;
    std::size_t first_ = 0;
    std::size_t last_ = 0;
    std::size_t count_ = 0;
    std::size_t knownFirst_ = 0;
    std::size_t knownCount_ = 0;
    std::size_t knownLimit_ = 0;
    // Per pair, 1 + the slot of the newest kept request with that pair; 0 for none.
    std::unique_ptr<std::uint16_t[]> holder_;
    // Per byte 2 value, the least value of its set of alike ones.
    std::array<std::uint8_t, kByteValues> alike_{};
    // Per set of alike values (at its least value), 1 + the slot of its known request; 0 for
    // none.
    std::array<std::uint16_t, kByteValues> knownHolder_{};
    // The XORs of habits: each set of alike values is b XOR these.
    std::array<std::uint8_t, 1u << (kMaxHabits + 1)> habitXors_{};
    std::size_t alikeCount_ = 1;
    std::array<std::uint8_t, kMaxHabits> habits_{};
    std::size_t habitCount_ = 0;
    std::size_t nextHabit_ = 0;
    // Requests are numbered as they go out; the next one gets next_.
    std::uint64_t next_ = 0;
    // Requests from this number to the current one (excluded) are owed a reply, unless let go.
    std::uint64_t firstOwed_ = 0;
    // The pair of the current request (next_ - 1), once one went out.
    Pair current_ = 0;
    // An earlier request was owed when the current one went out.
    bool owedAtSend_ = false;
    // Frames held in the current request's wait.
    std::size_t heldInWait_ = 0;
};
