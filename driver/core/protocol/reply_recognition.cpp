#include "core/protocol/reply_recognition.h"

#include <algorithm>

#include "core/protocol/reader_protocol_constants.h"

namespace {

constexpr std::size_t kPairCount = std::size_t{1} << 16;
// Sequence, status and check byte.
constexpr std::uint8_t kStatusFrameLength = 3;
// Byte 3 = 0 on a failure that carries its code alone (L - 4 = 1).
constexpr std::uint8_t kZeroLengthHabit = 1;

// The status byte (position 1) of the frame as it reads under a mask with this byte 1.
std::uint8_t StatusUnder(const std::uint8_t* frame, std::uint8_t maskByte1) {
    return static_cast<std::uint8_t>(frame[2] ^ 1 ^ kReplyMask[1] ^ maskByte1);
}

// Byte 3 (position 2) under a mask with byte 2 = 0, XOR L - 4 (L >= 4): a success's request's
// byte 2; a failure's XOR the reader's habit.
std::uint8_t MarkOf(const std::uint8_t* frame) {
    return static_cast<std::uint8_t>(frame[3] ^ 2 ^ kReplyMask[2] ^
                                     (frame[0] - kReplyPayloadOffset));
}

// The slots after and before slot in the ring of kept requests.
std::size_t After(std::size_t slot) {
    return slot + 1 == ReplyRecognition::kMaxKept ? 0 : slot + 1;
}
std::size_t Before(std::size_t slot) { return (slot == 0 ? ReplyRecognition::kMaxKept : slot) - 1; }

}  // namespace

static_assert(ReplyRecognition::kMaxKept < 0xFFFF, "a slot and 1 fit a holder");

ReplyRecognition::ReplyRecognition() { SetAlike(); }
ReplyRecognition::~ReplyRecognition() = default;

// The steps of every request are inline: in the position-independent library a member
// function that is not is always called.
inline ReplyRecognition::Pair ReplyRecognition::PairOf(const FrameMask& mask) {
    return static_cast<Pair>(mask[1] << 8 | mask[2]);
}

inline bool ReplyRecognition::IsKept(Pair pair) const { return holder_ && holder_[pair] != 0; }

inline std::uint64_t ReplyRecognition::NumberAt(std::size_t slot) const {
    return next_ - count_ + (slot + kMaxKept - first_) % kMaxKept;
}

inline std::uint64_t ReplyRecognition::OldestOwed() const {
    return std::max<std::uint64_t>(firstOwed_, next_ - count_);
}

inline void ReplyRecognition::LetGoOldestKnown() {
    knownHolder_[alike_[static_cast<std::uint8_t>(kept_[knownFirst_].pair)]] = 0;
    knownFirst_ = After(knownFirst_);
    --knownCount_;
}

inline void ReplyRecognition::LetGoOldest() {
    if (knownCount_ == count_) LetGoOldestKnown();
    const Pair pair = kept_[first_].pair;
    // A later request with the same pair (a mask the caller gave) keeps it.
    if (holder_[pair] == first_ + 1) holder_[pair] = 0;
    first_ = After(first_);
    --count_;
}

inline void ReplyRecognition::LetGoExpired(Clock::time_point now) {
    while (count_ > 0 && kept_[first_].until <= now) LetGoOldest();
}

void ReplyRecognition::SetAlike() {
    alikeCount_ = 1;
    habitXors_[0] = 0;
    const auto add = [&](std::uint8_t habit) {
        if (std::find(habitXors_.begin(),
                      habitXors_.begin() + static_cast<std::ptrdiff_t>(alikeCount_),
                      habit) != habitXors_.begin() + static_cast<std::ptrdiff_t>(alikeCount_)) {
            return;
        }
        for (std::size_t i = 0; i < alikeCount_; ++i) {
            habitXors_[alikeCount_ + i] = static_cast<std::uint8_t>(habitXors_[i] ^ habit);
        }
        alikeCount_ *= 2;
    };
    add(kZeroLengthHabit);
    for (std::size_t i = 0; i < habitCount_; ++i) add(habits_[i]);
    for (std::size_t b = 0; b < kByteValues; ++b) {
        std::uint8_t least = static_cast<std::uint8_t>(b);
        for (std::size_t i = 0; i < alikeCount_; ++i) {
            least = std::min(least, static_cast<std::uint8_t>(b ^ habitXors_[i]));
        }
        alike_[b] = least;
    }
    knownLimit_ = kByteValues / alikeCount_;
    knownHolder_.fill(0);
    std::size_t slot = last_;
    for (std::size_t i = 0; i < knownCount_; ++i, slot = Before(slot)) {
        std::uint16_t& holder = knownHolder_[alike_[static_cast<std::uint8_t>(kept_[slot].pair)]];
        if (holder != 0) {
            knownCount_ = i;
            break;
        }
        holder = static_cast<std::uint16_t>(slot + 1);
        knownFirst_ = slot;
    }
}

void ReplyRecognition::LearnHabit(std::uint8_t habit) {
    habits_[nextHabit_] = habit;
    nextHabit_ = (nextHabit_ + 1) % kMaxHabits;
    habitCount_ = std::min(habitCount_ + 1, kMaxHabits);
    SetAlike();
}

inline std::uint8_t ReplyRecognition::FreeByte2(std::uint8_t b) const {
    if (knownHolder_[alike_[b]] == 0) return b;
    // Where b sits in its set, kept in the set taken instead.
    const auto within = static_cast<std::uint8_t>(b ^ alike_[b]);
    if (knownCount_ == knownLimit_) {
        const auto oldest = static_cast<std::uint8_t>(kept_[knownFirst_].pair);
        return static_cast<std::uint8_t>(alike_[oldest] ^ within);
    }
    for (std::size_t step = 1; step < kByteValues; ++step) {
        const auto next = static_cast<std::uint8_t>(b + step);
        if (knownHolder_[alike_[next]] == 0) return next;
    }
    return b;
}

inline void ReplyRecognition::FreePair(FrameMask& mask) const {
    if (!IsKept(PairOf(mask))) return;
    const std::uint8_t byte2 = mask[2];
    for (std::size_t i = 0; i < alikeCount_; ++i) {
        const auto b = static_cast<std::uint8_t>(byte2 ^ habitXors_[i]);
        for (std::size_t step = 0; step < kByteValues; ++step) {
            const auto byte1 = static_cast<std::uint8_t>(mask[1] + step);
            if (!IsKept(static_cast<Pair>(byte1 << 8 | b))) {
                mask[1] = byte1;
                mask[2] = b;
                return;
            }
        }
    }
}

FrameMask ReplyRecognition::ChooseMask(const FrameMaskSource& draw, Clock::time_point now) {
    LetGoExpired(now);
    FrameMask mask = draw();
    mask[2] = FreeByte2(mask[2]);
    FreePair(mask);
    return mask;
}

void ReplyRecognition::Sent(const FrameMask& mask, Clock::time_point now) {
    if (!kept_) {
        kept_ = std::make_unique<Kept[]>(kMaxKept);
        holder_ = std::make_unique<std::uint16_t[]>(kPairCount);
    }
    LetGoExpired(now);
    if (count_ == kMaxKept) LetGoOldest();
    // The set of the request's byte 2 is its own: a known request that holds it (a mask the
    // caller gave) is let go with every older one, and the oldest when all sets are held.
    const std::uint8_t alike = alike_[mask[2]];
    if (knownHolder_[alike] != 0) {
        const std::size_t holder = knownHolder_[alike] - 1u;
        while (knownFirst_ != holder) LetGoOldestKnown();
        LetGoOldestKnown();
    }
    if (knownCount_ == knownLimit_) LetGoOldestKnown();
    last_ = count_ == 0 ? first_ : After(last_);
    if (knownCount_ == 0) knownFirst_ = last_;
    current_ = PairOf(mask);
    kept_[last_] = {current_, kUnanswered, now + kKeptFor};
    holder_[current_] = static_cast<std::uint16_t>(last_ + 1);
    knownHolder_[alike] = static_cast<std::uint16_t>(last_ + 1);
    ++count_;
    ++knownCount_;
    ++next_;
    owedAtSend_ = OldestOwed() + 1 < next_;
    heldInWait_ = 0;
}

ReplyRecognition::Verdict ReplyRecognition::Classify(const std::uint8_t* frame,
                                                     Clock::time_point now) {
    if (next_ == 0) return Verdict::kNoRequest;
    LetGoExpired(now);
    const std::uint8_t length = frame[0];
    const bool hasStatus = length >= kStatusFrameLength;
    if (length >= kReplyPayloadOffset) {
        const std::uint8_t mark = MarkOf(frame);
        const std::uint16_t holder = knownHolder_[alike_[mark]];
        if (holder != 0) {
            const std::size_t slot = holder - 1u;
            const Pair pair = kept_[slot].pair;
            const std::uint8_t status = StatusUnder(frame, static_cast<std::uint8_t>(pair >> 8));
            const bool success = status == 0 && mark == static_cast<std::uint8_t>(pair);
            if (slot == last_) {
                if (success) {
                    kept_[slot].answer = length;
                    return Verdict::kCurrent;
                }
                if (status == 0) return Verdict::kNoRequest;
                // A failure, unless it is also the success of a kept request that may still
                // send it: one unanswered, or answered with a success of this length.
                const std::uint16_t other = holder_[StatusUnder(frame, 0) << 8 | mark];
                const std::uint8_t answer = other != 0 ? kept_[other - 1u].answer : 0;
                if (other == 0 || (answer != kUnanswered && answer != length)) {
                    kept_[slot].answer = kAnsweredFailure;
                    return Verdict::kCurrent;
                }
                ++heldInWait_;
                return Verdict::kMaybeCurrent;
            }
            const std::uint64_t number = NumberAt(slot);
            const bool owed = number >= OldestOwed();
            if (success || owed) {
                if (success) kept_[slot].answer = length;
                // In order: the ones before it will not be answered any more.
                if (owed) firstOwed_ = number + 1;
                return Verdict::kEarlier;
            }
            if (status == 0) return Verdict::kNoRequest;
        }
    }
    if (hasStatus && StatusUnder(frame, static_cast<std::uint8_t>(current_ >> 8)) == 0) {
        return Verdict::kNoRequest;
    }
    ++heldInWait_;
    return Verdict::kHeld;
}

void ReplyRecognition::TakeHeld(const std::uint8_t* frame) {
    kept_[last_].answer = kAnsweredFailure;
    if (heldInWait_ != 1 || owedAtSend_ || frame[0] < kReplyPayloadOffset) return;
    const auto habit = static_cast<std::uint8_t>(MarkOf(frame) ^ current_);
    if (alike_[habit] != 0) LearnHabit(habit);
}

void ReplyRecognition::Answered() { firstOwed_ = next_; }
