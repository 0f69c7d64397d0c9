#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/protocol/mask_generator.h"

// The requests of a session whose replies are still owed: each had no reply read within its
// wait since the last reply that was taken. Each reply is scrambled with its request's mask
// and carries the request's sequence byte + 1, so a reply that reads as one of theirs and
// not as the current request's is a late reply of one of them. Empty while the reader
// answers in time, and then nothing is checked.
class OwedReplies {
  public:
    // Masks kept at most; a reader that stays silent longer loses the oldest.
    static constexpr std::size_t kMaxOwed = 8;

    // The request with this mask and sequence byte had no reply read.
    void Owe(const FrameMask& mask, std::uint8_t sequence);
    // A reply was taken: whatever the reader still sends comes after it.
    void Clear() { count_ = next_ = 0; }
    bool Empty() const { return count_ == 0; }

    // True when the reply frame (its check byte passed) reads as the reply of an owed request
    // and not as the reply of the current one, sent with currentMask and currentSequence.
    bool IsLateReply(const std::uint8_t* frame, const FrameMask& currentMask,
                     std::uint8_t currentSequence) const;

  private:
    struct Request {
        FrameMask mask{};
        std::uint8_t sequence = 0;
    };
    std::array<Request, kMaxOwed> owed_{};
    // Slots [0, count_) hold owed requests; next_ is the slot the next one takes, the oldest
    // once all are held.
    std::size_t count_ = 0;
    std::size_t next_ = 0;
};
