#include "core/protocol/reply_recognition.h"

#include <algorithm>

#include "core/protocol/reader_protocol_constants.h"

namespace {

constexpr std::size_t kPairCount = std::size_t{1} << 16;
// Sequence, status and check byte.
constexpr std::uint8_t kStatusFrameLength = 3;

// The status byte (position 1) of the frame as it reads under a mask with this byte 1.
std::uint8_t StatusUnder(const std::uint8_t* frame, std::uint8_t maskByte1) {
    return static_cast<std::uint8_t>(frame[2] ^ 1 ^ kReplyMask[1] ^ maskByte1);
}

}  // namespace

static_assert(ReplyRecognition::kMaxKept < 0xFFFF, "a slot and 1 fit a holder");

ReplyRecognition::ReplyRecognition() = default;
ReplyRecognition::~ReplyRecognition() = default;

ReplyRecognition::Pair ReplyRecognition::PairOf(const FrameMask& mask) {
    return static_cast<Pair>(mask[1] << 8 | mask[2]);
}

ReplyRecognition::Pair ReplyRecognition::SuccessPairOf(const std::uint8_t* frame) {
    // Status (position 1) 0 and payload length (position 2) L - 4 once descrambled.
    const std::uint8_t status = StatusUnder(frame, 0);
    const auto length =
        static_cast<std::uint8_t>(frame[3] ^ 2 ^ kReplyMask[2] ^ (frame[0] - kReplyPayloadOffset));
    return static_cast<Pair>(status << 8 | length);
}

bool ReplyRecognition::ReadsAsFailure(const std::uint8_t* frame, const FrameMask& mask) {
    return frame[0] >= kStatusFrameLength && StatusUnder(frame, mask[1]) != 0;
}

bool ReplyRecognition::IsKept(Pair pair) const { return holder_ && holder_[pair] != 0; }

bool ReplyRecognition::IsFree(Pair pair) const {
    if (IsKept(pair)) return false;
    for (std::size_t i = 0; i < shapeCount_; ++i) {
        if (IsKept(static_cast<Pair>(pair ^ shapes_[i]))) return false;
    }
    return true;
}

void ReplyRecognition::LetGoOldest() {
    const Pair pair = kept_[first_].pair;
    // A later request with the same pair (a mask the caller gave) keeps it.
    if (holder_[pair] == first_ + 1) holder_[pair] = 0;
    first_ = (first_ + 1) % kMaxKept;
    --count_;
}

void ReplyRecognition::LetGoExpired(Clock::time_point now) {
    while (count_ > 0 && kept_[first_].until <= now) LetGoOldest();
}

std::uint64_t ReplyRecognition::NumberAt(std::size_t slot) const {
    return next_ - count_ + (slot + kMaxKept - first_) % kMaxKept;
}

std::uint64_t ReplyRecognition::OldestOwed() const {
    return std::max<std::uint64_t>(firstOwed_, next_ - count_);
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
    LetGoExpired(now);
    FrameMask mask{};
    for (int i = 0; i < kMaskDraws; ++i) {
        mask = draw();
        if (IsFree(PairOf(mask))) return mask;
    }
    const Pair start = PairOf(mask);
    for (std::size_t step = 1; step < kPairCount; ++step) {
        const auto pair = static_cast<Pair>(start + step);
        if (IsFree(pair)) {
            mask[1] = static_cast<std::uint8_t>(pair >> 8);
            mask[2] = static_cast<std::uint8_t>(pair);
            return mask;
        }
    }
    return mask;
}

void ReplyRecognition::Sent(const FrameMask& mask, Clock::time_point now) {
    if (!kept_) {
        kept_ = std::make_unique<Kept[]>(kMaxKept);
        holder_ = std::make_unique<std::uint16_t[]>(kPairCount);
    }
    LetGoExpired(now);
    if (count_ == kMaxKept) LetGoOldest();
    const std::size_t slot = (first_ + count_) % kMaxKept;
    current_ = PairOf(mask);
    kept_[slot] = {current_, now + kKeptFor};
    holder_[current_] = static_cast<std::uint16_t>(slot + 1);
    ++count_;
    ++next_;
    currentSawOthers_ = false;
}

ReplyRecognition::Verdict ReplyRecognition::Classify(const std::uint8_t* frame,
                                                     Clock::time_point now) {
    if (next_ == 0) return Verdict::kNoRequest;
    LetGoExpired(now);
    const bool hasLength = frame[0] >= kReplyPayloadOffset;
    if (hasLength) {
        const Pair pair = SuccessPairOf(frame);
        if (pair == current_) return Verdict::kCurrent;
        if (IsKept(pair)) {
            currentSawOthers_ = true;
            // In order: the ones before it will not be answered any more.
            firstOwed_ = std::max(firstOwed_, NumberAt(holder_[pair] - 1u) + 1);
            return Verdict::kEarlier;
        }
    }
    const std::uint64_t oldestOwed = OldestOwed();
    if (oldestOwed + 1 < next_) {
        currentSawOthers_ = true;
        firstOwed_ = oldestOwed + 1;
        return Verdict::kOwedFailure;
    }
    if (frame[0] >= kStatusFrameLength && StatusUnder(frame, current_ >> 8) == 0) {
        return Verdict::kNoRequest;
    }
    if (hasLength && !currentSawOthers_) {
        // A failure taken in time: its status and payload length against L - 4.
        LearnShape(static_cast<Pair>(SuccessPairOf(frame) ^ current_));
    }
    return Verdict::kCurrent;
}

void ReplyRecognition::Answered() { firstOwed_ = next_; }
