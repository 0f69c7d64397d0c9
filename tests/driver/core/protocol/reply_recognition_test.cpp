#include "core/protocol/reply_recognition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <vector>

#include "core/protocol/reader_protocol_constants.h"
#include "sim/reader_codec.h"

// Replies are built by the reader's side of the wire format (the simulator's encoder), with
// sequence bytes of no pattern: the protocol leaves them to the reader.

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = ReplyRecognition::Clock;
using Verdict = ReplyRecognition::Verdict;
using std::chrono::milliseconds;

constexpr milliseconds kWait{1000};

Bytes Success(const FrameMask& mask, const Bytes& payload, std::uint8_t sequence = 0x5E) {
    Bytes body = {sequence, 0, static_cast<std::uint8_t>(payload.size())};
    body.insert(body.end(), payload.begin(), payload.end());
    return sim::EncodeReplyFrame(body, mask);
}

// A failure with its code in byte 4, and the reader's own status and byte 3.
Bytes Failure(const FrameMask& mask, std::uint8_t code, std::uint8_t byte3,
              std::uint8_t status = 1) {
    const Bytes body = {0xA1, status, byte3, code};
    return sim::EncodeReplyFrame(body, mask);
}

// What readers put in byte 3 of a failure that carries its code alone.
struct Byte3Habit {
    const char* what;
    std::uint8_t byte3;
};
constexpr Byte3Habit kByte3Habits[] = {{"byte 3 = payload length", 1}, {"byte 3 = 0", 0}};

// The mask under which that failure, sent under mask, reads as a success: status 0 and
// byte 3 = L - 4 = 1. (Under mask, the mask returned is where a success reads as it.)
FrameMask WhereFailureReadsAsSuccess(const FrameMask& mask, std::uint8_t status,
                                     std::uint8_t byte3) {
    FrameMask where = mask;
    where[1] ^= status;
    where[2] ^= static_cast<std::uint8_t>(byte3 ^ 1);
    return where;
}

// A code of the reader's for each status: any but 0.
std::uint8_t CodeFor(unsigned status) { return static_cast<std::uint8_t>(status * 7 % 251 + 1); }

// Status 0 and payload length L - 4 under mask, as the protocol defines a success.
bool ReadsAsSuccess(const Bytes& frame, const FrameMask& mask) {
    const std::uint8_t l = frame[0];
    return l >= 4 && (frame[2] ^ 1 ^ mask[1] ^ kReplyMask[1]) == 0 &&
           (frame[3] ^ 2 ^ mask[2] ^ kReplyMask[2]) == l - 4;
}

FrameMask MaskOf(unsigned i) {
    return {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i >> 8),
            static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(0x5A ^ i)};
}

// One session's requests on a clock of the test's own.
class Requests {
  public:
    // Sends a request whose drawn mask is `drawn` and returns the mask chosen.
    FrameMask Send(const FrameMask& drawn) {
        const FrameMask mask = recognition.ChooseMask([&] { return drawn; }, now);
        recognition.Sent(mask, now);
        return mask;
    }
    void TimeOut() { now += kWait; }
    void Answer() {
        now += milliseconds(5);
        recognition.Answered();
    }
    Verdict Hear(const Bytes& frame) { return recognition.Classify(frame.data(), now); }
    // The wait ended with nothing else taken: the frame held first is the request's failure.
    void TakeHeld(const Bytes& frame) {
        recognition.TakeHeld(frame.data());
        Answer();
    }

    Clock::time_point now = Clock::time_point{} + std::chrono::hours(5);
    ReplyRecognition recognition;
};

class Recognition : public ::testing::Test, public Requests {};

TEST_F(Recognition, OwedRequestsAreKnownByTheirRepliesHoweverLate) {
    // A reader silent for ten minutes less a few seconds, polled as seldom as it takes to
    // owe every request that byte 3 tells apart; then every reply comes, a success or a
    // failure of any status.
    constexpr unsigned kOwed = ReplyRecognition::kMaxKnown - 1;
    std::vector<FrameMask> owed;
    for (unsigned i = 0; i < kOwed; ++i) {
        owed.push_back(Send(MaskOf(i)));
        now += milliseconds(4700);
    }
    const FrameMask current = Send(MaskOf(kOwed));
    for (unsigned i = 0; i < kOwed; ++i) {
        const std::uint8_t status = static_cast<std::uint8_t>(i * 2);
        const Bytes reply =
            status == 0 ? Success(owed[i], {static_cast<std::uint8_t>(i)},
                                  static_cast<std::uint8_t>(i * 31))
                        : Failure(owed[i], CodeFor(status), kByte3Habits[i % 2].byte3, status);
        ASSERT_EQ(Hear(reply), Verdict::kEarlier) << "late reply " << i;
    }
    EXPECT_EQ(Hear(Success(current, {1, 2})), Verdict::kCurrent);
}

TEST_F(Recognition, NoLateSuccessIsTheCurrentRequestsHoweverManyAreOwed) {
    // Ten minutes less a second of silence, polled once a second: more requests owed than
    // byte 3 tells apart.
    constexpr unsigned kOwed = 599;
    std::vector<FrameMask> owed;
    for (unsigned i = 0; i < kOwed; ++i) {
        owed.push_back(Send(MaskOf(i)));
        TimeOut();
    }
    const FrameMask current = Send(MaskOf(kOwed));
    for (unsigned i = 0; i < kOwed; ++i) {
        const Verdict verdict = Hear(
            Success(owed[i], {static_cast<std::uint8_t>(i)}, static_cast<std::uint8_t>(i * 31)));
        ASSERT_NE(verdict, Verdict::kCurrent) << "late reply " << i;
        if (i + ReplyRecognition::kMaxKnown > kOwed) {
            ASSERT_EQ(verdict, Verdict::kEarlier) << "late reply " << i << " of a known request";
        }
    }
    EXPECT_EQ(Hear(Success(current, {1, 2})), Verdict::kCurrent);
}

TEST_F(Recognition, AFailureOfAnOwedRequestIsItsOwn) {
    for (const Byte3Habit& habit : kByte3Habits) {
        Requests r;
        const FrameMask a = r.Send(MaskOf(1));
        r.TimeOut();
        const FrameMask b = r.Send(MaskOf(2));
        r.TimeOut();
        const FrameMask current = r.Send(MaskOf(3));
        EXPECT_EQ(r.Hear(Failure(a, 9, habit.byte3, 0x9C)), Verdict::kEarlier) << habit.what;
        EXPECT_EQ(r.Hear(Success(b, {7})), Verdict::kEarlier) << habit.what;
        EXPECT_EQ(r.Hear(Failure(current, 6, habit.byte3, 0x9C)), Verdict::kCurrent) << habit.what;
    }
}

TEST_F(Recognition, ASuccessOfTheCurrentRequestIsTakenWhateverIsOwed) {
    const FrameMask a = Send(MaskOf(1));
    TimeOut();
    const FrameMask current = Send(MaskOf(2));
    EXPECT_EQ(Hear(Success(current, {4, 5, 6})), Verdict::kCurrent);
    Answer();
    // The reader answers in order: the owed request, answered by none before the current
    // one, was lost, and is let go.
    const FrameMask next = Send(MaskOf(3));
    EXPECT_EQ(Hear(Failure(next, 6, 1)), Verdict::kCurrent);
    (void)a;
}

// Each failure in time under a mask drawn so that the failure reads as the success of the
// request before: the driver moves the mask, and the failure is the current request's.
TEST_F(Recognition, AFailureInTimeIsTheCurrentRequestsWhateverItsStatus) {
    for (const Byte3Habit& habit : kByte3Habits) {
        Requests r;
        FrameMask before = r.Send(MaskOf(1));
        r.Answer();
        for (unsigned status = 1; status < 256; ++status) {
            if (status % 5 == 0) {
                // A request the reader never answers, owed when the next goes out.
                before = r.Send(MaskOf(status));
                r.TimeOut();
            }
            const auto s = static_cast<std::uint8_t>(status);
            const FrameMask current = r.Send(WhereFailureReadsAsSuccess(before, s, habit.byte3));
            const Bytes failure = Failure(current, CodeFor(status), habit.byte3, s);
            ASSERT_FALSE(ReadsAsSuccess(failure, before)) << habit.what << ", status " << status;
            ASSERT_EQ(r.Hear(failure), Verdict::kCurrent) << habit.what << ", status " << status;
            r.Answer();
            before = current;
        }
    }
}

// Each request's failure comes after its wait, under a mask drawn for the next request so
// that the failure reads as its success; or it is repeated after being taken in time.
TEST_F(Recognition, ALateFailureNeverReadsAsTheCurrentRequestsSuccess) {
    struct Case {
        const char* what;
        bool takenInTime;
    };
    const Case cases[] = {{"after its wait", false}, {"repeated", true}};
    for (const Case& c : cases) {
        for (const Byte3Habit& habit : kByte3Habits) {
            Requests r;
            FrameMask late = r.Send(MaskOf(1));
            for (unsigned status = 1; status < 256; ++status) {
                const auto s = static_cast<std::uint8_t>(status);
                const Bytes failure = Failure(late, CodeFor(status), habit.byte3, s);
                if (c.takenInTime) {
                    ASSERT_EQ(r.Hear(failure), Verdict::kCurrent);
                    r.Answer();
                } else {
                    r.TimeOut();
                }
                const FrameMask current = r.Send(WhereFailureReadsAsSuccess(late, s, habit.byte3));
                ASSERT_FALSE(ReadsAsSuccess(failure, current))
                    << c.what << ", " << habit.what << ", status " << status;
                const Verdict verdict = r.Hear(failure);
                ASSERT_NE(verdict, Verdict::kCurrent)
                    << c.what << ", " << habit.what << ", status " << status;
                // Owed, it is known as its own request's.
                if (!c.takenInTime) {
                    ASSERT_EQ(verdict, Verdict::kEarlier) << habit.what;
                }
                late = current;
            }
        }
    }
}

TEST_F(Recognition, AByte3HabitOfTheReadersOwnIsLearntFromAFailureTakenAloneInItsWait) {
    constexpr std::uint8_t kOwnByte3 = 0xFF;
    struct Case {
        const char* what;
        bool owedBefore;  // a request before the failing one was not answered
        bool heldTwice;   // another frame was held in the same wait
        bool learnt;
    };
    const Case cases[] = {
        {"alone, nothing owed", false, false, true},
        {"while an earlier request was owed", true, false, false},
        {"beside another frame held", false, true, false},
    };
    for (const Case& c : cases) {
        Requests r;
        const FrameMask answered = r.Send(MaskOf(1));
        ASSERT_EQ(r.Hear(Success(answered, {1})), Verdict::kCurrent);
        r.Answer();
        if (c.owedBefore) {
            r.Send(MaskOf(0x40));
            r.TimeOut();
        }
        const FrameMask failing = r.Send(MaskOf(0x80));
        const Bytes failure = Failure(failing, 9, kOwnByte3, 0x37);
        ASSERT_EQ(r.Hear(failure), Verdict::kHeld) << c.what;
        if (c.heldTwice) {
            ASSERT_EQ(r.Hear(Failure(failing, 9, kOwnByte3, 0x38)), Verdict::kHeld) << c.what;
        }
        r.TakeHeld(failure);

        // Failures with that byte 3 in time and late, under masks drawn for the worst.
        FrameMask before = failing;
        for (unsigned status = 1; status < 256; ++status) {
            const auto s = static_cast<std::uint8_t>(status);
            const FrameMask current = r.Send(WhereFailureReadsAsSuccess(before, s, kOwnByte3));
            const Verdict verdict = r.Hear(Failure(current, CodeFor(status), kOwnByte3, s));
            if (!c.learnt) {
                EXPECT_NE(verdict, Verdict::kCurrent) << c.what;
                break;
            }
            ASSERT_EQ(verdict, Verdict::kCurrent) << c.what << ", status " << status;
            r.Answer();
            const FrameMask late = r.Send(MaskOf(status));
            r.TimeOut();
            const Bytes lateFailure = Failure(late, CodeFor(status), kOwnByte3, s);
            const FrameMask after = r.Send(WhereFailureReadsAsSuccess(late, s, kOwnByte3));
            ASSERT_FALSE(ReadsAsSuccess(lateFailure, after)) << c.what << ", status " << status;
            ASSERT_EQ(r.Hear(lateFailure), Verdict::kEarlier) << c.what << ", status " << status;
            ASSERT_EQ(r.Hear(Success(after, {1})), Verdict::kCurrent);
            r.Answer();
            before = after;
        }
        // Each learnt habit makes more byte 2 values alike: fewer requests are known.
        EXPECT_LE(r.recognition.KnownCount(),
                  c.learnt ? ReplyRecognition::kMaxKnown / 2 : ReplyRecognition::kMaxKnown)
            << c.what;
    }
}

TEST_F(Recognition, FurtherRepliesOfAnAnsweredRequestLongAfterItsWait) {
    const FrameMask multi = Send(MaskOf(1));
    ASSERT_EQ(Hear(Success(multi, {0xBB, 1})), Verdict::kCurrent);
    Answer();
    const FrameMask next = Send(MaskOf(2));
    now += milliseconds(20);
    EXPECT_EQ(Hear(Success(multi, {0xBB, 2})), Verdict::kEarlier) << "a notice 20 ms later";
    EXPECT_EQ(Hear(Success(next, {3})), Verdict::kCurrent);
    Answer();
    now += 30 * kWait;
    Send(MaskOf(3));
    EXPECT_EQ(Hear(Success(multi, {0xBB, 3})), Verdict::kEarlier) << "a repeat 30 waits later";
    // Past its time the request is let go: its reply reads status 0 under the current mask
    // (the same byte 1), yet is no success of the current request.
    now += ReplyRecognition::kKeptFor;
    Send(MaskOf(4));
    EXPECT_EQ(Hear(Success(multi, {0xBB, 4})), Verdict::kNoRequest);
}

TEST_F(Recognition, ARequestIsKeptForItsTimeOnly) {
    const FrameMask a = Send(MaskOf(1));
    TimeOut();
    now += ReplyRecognition::kKeptFor - kWait - milliseconds(1);
    const FrameMask current = Send(MaskOf(2));
    EXPECT_EQ(Hear(Success(a, {1})), Verdict::kEarlier);

    const FrameMask b = Send(MaskOf(3));
    TimeOut();
    now += ReplyRecognition::kKeptFor;
    // A mask of the same byte 1 as b's, byte 2 far from it.
    FrameMask other = b;
    other[2] ^= 0x40;
    Send(other);
    EXPECT_EQ(Hear(Success(b, {1})), Verdict::kNoRequest) << "nothing is kept longer";
    (void)current;
}

TEST_F(Recognition, WhatIsKeptIsBoundedInCount) {
    // A link that takes every request and answers none, polled as fast as it fails.
    constexpr unsigned kLetGo = 300;
    constexpr unsigned kSent = ReplyRecognition::kMaxKept + kLetGo;
    std::vector<FrameMask> masks;
    std::size_t mostKept = 0;
    std::size_t mostKnown = 0;
    for (unsigned i = 0; i < kSent; ++i) {
        masks.push_back(Send(MaskOf(i * 17)));
        now += milliseconds(1);
        mostKept = std::max(mostKept, recognition.KeptCount());
        mostKnown = std::max(mostKnown, recognition.KnownCount());
    }
    EXPECT_EQ(mostKept, ReplyRecognition::kMaxKept);
    EXPECT_EQ(mostKnown, ReplyRecognition::kMaxKnown);
    // The oldest kLetGo are let go: their pairs may be taken again.
    for (unsigned i = kLetGo; i + 1 < kSent; ++i) {
        const Verdict verdict = Hear(Success(masks[i], {2}));
        ASSERT_NE(verdict, Verdict::kCurrent) << "kept request " << i;
        if (i + ReplyRecognition::kMaxKnown >= kSent) {
            ASSERT_EQ(verdict, Verdict::kEarlier) << "known request " << i;
        }
    }
    EXPECT_EQ(Hear(Success(masks.back(), {3})), Verdict::kCurrent);
}

TEST_F(Recognition, ARepeatedSuccessIsNeverTakenForALaterRequest) {
    struct Case {
        const char* what;
        bool answeredInTime;  // else a later request is answered first
    };
    for (const Case& c : {Case{"a success repeated", true}, Case{"answered out of order", false}}) {
        Requests r;
        const FrameMask first = r.Send(MaskOf(1));
        if (c.answeredInTime) {
            ASSERT_EQ(r.Hear(Success(first, {1})), Verdict::kCurrent) << c.what;
            r.Answer();
        } else {
            r.TimeOut();
        }
        // Thousands of requests later, some answered with failures of its success's length,
        // the current one's byte 2 is alike the first one's: the first one's success reads as
        // the current request's failure, and is held.
        FrameMask current{};
        for (unsigned i = 1;; ++i) {
            current = r.Send(MaskOf(1000 + i));
            if (i > 1000 && (current[2] | 1) == (first[2] | 1)) break;
            const Bytes reply = i % 3 == 0 ? Failure(current, 6, 1, static_cast<std::uint8_t>(i))
                                           : Success(current, {2, 2});
            ASSERT_EQ(r.Hear(reply), Verdict::kCurrent) << c.what << " " << i;
            r.Answer();
        }
        EXPECT_EQ(r.Hear(Success(first, {1})), Verdict::kMaybeCurrent) << c.what;
        EXPECT_EQ(r.Hear(Success(current, {3})), Verdict::kCurrent) << c.what;
    }
}

TEST_F(Recognition, AFrameThatReadsStatusZeroButIsNoSuccessAnswersNoRequest) {
    const FrameMask current = Send(MaskOf(1));
    // Bodies as they read under the current mask: sequence, status 0, payload length byte.
    const Bytes bodies[] = {
        {0x5E, 0, 1, 0xAA, 0xBB},  // fewer bytes announced than carried
        {0x5E, 0, 3, 0xAA},        // more announced than carried
        {0x5E, 0, 0xFF},           // no payload, 255 announced
        {0x5E, 0},                 // no payload length byte
    };
    for (const Bytes& body : bodies) {
        EXPECT_EQ(Hear(sim::EncodeReplyFrame(body, current)), Verdict::kNoRequest)
            << "body of " << body.size() << " bytes";
    }
    // A success of a request this session never sent, whose status reads 0 here.
    FrameMask stranger = current;
    stranger[2] ^= 0x40;
    EXPECT_EQ(Hear(Success(stranger, {9})), Verdict::kNoRequest);
    EXPECT_EQ(Hear(Failure(current, 6, 1)), Verdict::kCurrent);
}

TEST_F(Recognition, APairHeldTwiceStaysKeptUntilItsLastHolderIsLetGo) {
    // A caller may give the mask itself: a second request then has the pair of a kept one.
    const FrameMask given = Send(MaskOf(1));
    Answer();
    now += kWait;
    recognition.Sent(given, now);
    Answer();
    // The first holder's time is over; the second one still holds the pair.
    now += ReplyRecognition::kKeptFor - kWait;
    Send(MaskOf(2));
    EXPECT_EQ(Hear(Success(given, {1})), Verdict::kEarlier);
    EXPECT_FALSE(recognition.ChooseMask([&] { return given; }, now) == given);
    Answer();
    now += kWait;
    Send(MaskOf(4));
    EXPECT_NE(Hear(Success(given, {2})), Verdict::kEarlier);
    EXPECT_EQ(recognition.ChooseMask([&] { return given; }, now), given);
}

TEST_F(Recognition, MasksOfKeptRequestsAreNeverReused) {
    // The drawn mask is the same every time, as a fixed generator gives it.
    const FrameMask drawn = {0x11, 0x22, 0x33, 0x44};
    std::vector<FrameMask> masks;
    for (int i = 0; i < 40; ++i) {
        masks.push_back(Send(drawn));
        TimeOut();
    }
    for (std::size_t i = 0; i < masks.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_FALSE(masks[i][1] == masks[j][1] && masks[i][2] == masks[j][2])
                << i << " and " << j << " share status and length positions";
            // A failure with byte 3 = 0 reads byte 3 as one with the payload length does
            // under a byte 2 that differs by 1.
            EXPECT_GT(masks[i][2] ^ masks[j][2], 1) << i << " and " << j << " have alike byte 2";
        }
        // Only the positions that recognition reads are moved.
        EXPECT_EQ(masks[i][0], drawn[0]);
        EXPECT_EQ(masks[i][3], drawn[3]);
    }
    EXPECT_EQ(masks[0], drawn);
    // A mask unlike every kept one where recognition reads is taken as it is, drawn once.
    int draws = 0;
    const FrameMask fresh = {0x99, 0x88, 0xE7, 0x66};
    EXPECT_EQ(recognition.ChooseMask(
                  [&] {
                      ++draws;
                      return fresh;
                  },
                  now),
              fresh);
    EXPECT_EQ(draws, 1);
}

}  // namespace
