/*
 * Keeps unanswered requests in a ring of kMaxOwed slots: Owe writes at next_ and wraps, capping
 * count_, so a full ring overwrites its oldest. IsLateReply first rules out a frame that reads as
 * the current request's reply.
 */
#include "core/protocol/owed_replies.h"

#include <algorithm>

#include "core/protocol/reader_frame.h"

void OwedReplies::Owe(const FrameMask& mask, std::uint8_t sequence) {
    owed_[next_] = {mask, sequence};
    next_ = (next_ + 1) % kMaxOwed;
    count_ = std::min(count_ + 1, kMaxOwed);
}

bool OwedReplies::IsLateReply(const std::uint8_t* frame, const FrameMask& currentMask,
                              std::uint8_t currentSequence) const {
    if (count_ == 0 || ReadsAsReplyTo(frame, currentMask, currentSequence)) return false;
    return std::any_of(
        owed_.begin(), owed_.begin() + static_cast<std::ptrdiff_t>(count_),
        [&](const Request& owed) { return ReadsAsReplyTo(frame, owed.mask, owed.sequence); });
}
