#include "core/protocol/reply_recognition.h"

#include <algorithm>

#include "core/protocol/reader_protocol_constants.h"

namespace {

constexpr std::size_t kPairCount = 1u << 16;
// Times are kept as 32-bit milliseconds after an epoch that moves on by this much once they
// reach twice it.
constexpr std::uint32_t kEpochStepMs = 1u << 30;
// The wait of a request whose reply was never awaited: the shortest command time-out.
constexpr std::chrono::milliseconds kCommandWait{1000};

}  // namespace

ReplyRecognition::ReplyRecognition() = default;
ReplyRecognition::~ReplyRecognition() = default;

ReplyRecognition::Pair ReplyRecognition::PairOf(const FrameMask& mask) {
    return static_cast<Pair>(mask[1] << 8 | mask[2]);
}

ReplyRecognition::Pair ReplyRecognition::SuccessPairOf(const std::uint8_t* frame) {
    // Status (position 1) 0 and payload length (position 2) L - 4 once descrambled.
    const auto status = static_cast<std::uint8_t>(frame[2] ^ 1 ^ kReplyMask[1]);
    const auto length =
        static_cast<std::uint8_t>(frame[3] ^ 2 ^ kReplyMask[2] ^ (frame[0] - kReplyPayloadOffset));
    return static_cast<Pair>(status << 8 | length);
}

bool ReplyRecognition::ReadsAsFailure(const std::uint8_t* frame, const FrameMask& mask) {
    return frame[0] >= 3 && (frame[2] ^ 1 ^ mask[1] ^ kReplyMask[1]) != 0;
}

std::uint32_t ReplyRecognition::Ms(Clock::time_point t) {
    if (!keptUntil_) return 0;
    if (t < epoch_) return 0;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - epoch_).count();
    if (ms >= 2 * static_cast<long long>(kEpochStepMs)) {
        const long long steps = ms / kEpochStepMs - 1;
        const auto shift = static_cast<std::uint64_t>(steps) * kEpochStepMs;
        epoch_ += std::chrono::milliseconds(shift);
        const auto shifted = [shift](std::uint32_t& until) {
            until = until > shift ? static_cast<std::uint32_t>(until - shift) : 0;
        };
        for (std::size_t p = 0; p < kPairCount; ++p) shifted(keptUntil_[p]);
        for (Owed& owed : owed_) shifted(owed.until);
        for (AnsweredSlot& slot : answered_) shifted(slot.until);
        ms -= static_cast<long long>(shift);
    }
    return static_cast<std::uint32_t>(ms);
}

bool ReplyRecognition::IsKept(Pair pair, Clock::time_point now) {
    return keptUntil_ && keptUntil_[pair] > Ms(now);
}

bool ReplyRecognition::IsFree(Pair pair, Clock::time_point now) {
    const auto taken = [&](Pair p) { return (haveCurrent_ && p == current_) || IsKept(p, now); };
    if (taken(pair)) return false;
    for (std::size_t i = 0; i < shapeCount_; ++i) {
        if (taken(static_cast<Pair>(pair ^ shapes_[i]))) return false;
    }
    return true;
}

void ReplyRecognition::Keep(Pair pair, Clock::time_point now, Clock::duration keep) {
    if (!keptUntil_) {
        keptUntil_ = std::make_unique<std::uint32_t[]>(kPairCount);
        epoch_ = now;
    }
    const std::uint32_t until = Ms(now + keep);
    // Past now, so never 0 (never kept).
    keptUntil_[pair] = std::max<std::uint32_t>(until, Ms(now) + 1);
}

bool ReplyRecognition::Holds(Pair pair, std::uint32_t until) const {
    return keptUntil_ && until != 0 && keptUntil_[pair] == until;
}

void ReplyRecognition::Release(Pair pair, std::uint32_t until) {
    if (Holds(pair, until) && !(haveCurrent_ && pair == current_)) keptUntil_[pair] = 0;
}

void ReplyRecognition::RememberAnswered(Pair pair) {
    AnsweredSlot& slot = answered_[nextAnswered_];
    if (slot.pair != pair) Release(slot.pair, slot.until);
    slot = {pair, keptUntil_[pair]};
    nextAnswered_ = (nextAnswered_ + 1) % kMaxAnswered;
}

void ReplyRecognition::ReleaseOwed(std::deque<Owed>::iterator end) {
    for (auto it = owed_.begin(); it != end; ++it) Release(it->pair, it->until);
    owed_.erase(owed_.begin(), end);
}

void ReplyRecognition::OldestOwedAnswered(Clock::time_point now) {
    const Owed oldest = owed_.front();
    owed_.pop_front();
    Keep(oldest.pair, now, oldest.wait);
    RememberAnswered(oldest.pair);
}

void ReplyRecognition::LearnShape(Pair shape) {
    if (std::find(shapes_.begin(), shapes_.begin() + static_cast<std::ptrdiff_t>(shapeCount_),
                  shape) != shapes_.begin() + static_cast<std::ptrdiff_t>(shapeCount_)) {
        return;
    }
    shapes_[nextShape_] = shape;
    nextShape_ = (nextShape_ + 1) % kMaxShapes;
    shapeCount_ = std::min(shapeCount_ + 1, kMaxShapes);
}

FrameMask ReplyRecognition::ChooseMask(const FrameMaskSource& draw, Clock::time_point now) {
    FrameMask mask{};
    for (int i = 0; i < kMaskDraws; ++i) {
        mask = draw();
        if (IsFree(PairOf(mask), now)) return mask;
    }
    const Pair start = PairOf(mask);
    for (std::size_t step = 1; step < kPairCount; ++step) {
        const auto pair = static_cast<Pair>(start + step);
        if (IsFree(pair, now)) {
            mask[1] = static_cast<std::uint8_t>(pair >> 8);
            mask[2] = static_cast<std::uint8_t>(pair);
            return mask;
        }
    }
    return mask;
}

void ReplyRecognition::Sent(const FrameMask& mask, Clock::time_point now) {
    if (haveCurrent_ && !currentAnswered_) {
        owed_.push_back({current_, currentWait_, keptUntil_[current_]});
    }
    current_ = PairOf(mask);
    haveCurrent_ = true;
    currentAnswered_ = false;
    currentSawOthers_ = false;
    currentWait_ = kCommandWait;
    // Until its wait ends, as long as a late reply may come.
    Keep(current_, now, kOwedKept);
}

ReplyRecognition::Verdict ReplyRecognition::Classify(const std::uint8_t* frame,
                                                     Clock::time_point now) {
    const bool hasLength = frame[0] >= kReplyPayloadOffset;
    if (hasLength) {
        const Pair pair = SuccessPairOf(frame);
        if (haveCurrent_ && pair == current_) return Verdict::kCurrent;
        if (IsKept(pair, now)) {
            currentSawOthers_ = true;
            const auto owed = std::find_if(owed_.begin(), owed_.end(), [&](const Owed& o) {
                return o.pair == pair && Holds(o.pair, o.until);
            });
            if (owed != owed_.end()) {
                // In order: the ones before it will not be answered any more.
                ReleaseOwed(owed);
                OldestOwedAnswered(now);
            }
            return Verdict::kEarlier;
        }
    }
    const std::uint32_t nowMs = Ms(now);
    while (!owed_.empty() &&
           !(Holds(owed_.front().pair, owed_.front().until) && owed_.front().until > nowMs)) {
        owed_.pop_front();
    }
    if (!owed_.empty()) {
        currentSawOthers_ = true;
        OldestOwedAnswered(now);
        return Verdict::kOwedFailure;
    }
    if (hasLength && haveCurrent_ && !currentSawOthers_) {
        // A failure taken in time: its status and payload length against L - 4.
        const auto shape = static_cast<Pair>(SuccessPairOf(frame) ^ current_);
        if ((shape >> 8) != 0) LearnShape(shape);
    }
    return Verdict::kCurrent;
}

void ReplyRecognition::Answered(Clock::duration wait, Clock::time_point now) {
    if (!haveCurrent_) return;
    currentWait_ = wait;
    Keep(current_, now, wait);
    if (!currentAnswered_) {
        ReleaseOwed(owed_.end());
        RememberAnswered(current_);
        currentAnswered_ = true;
    }
}

void ReplyRecognition::WaitEnded(Clock::duration wait, Clock::time_point now) {
    if (!haveCurrent_) return;
    currentWait_ = wait;
    Keep(current_, now, currentAnswered_ ? wait : Clock::duration(kOwedKept));
}
