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

// A failure with its code in byte 4 and the reader's own byte 3.
Bytes Failure(const FrameMask& mask, std::uint8_t code, std::uint8_t byte3,
              std::uint8_t sequence = 0xA1) {
    const Bytes body = {sequence, 1, byte3, code};
    return sim::EncodeReplyFrame(body, mask);
}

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

    Clock::time_point now = Clock::time_point{} + std::chrono::hours(5);
    ReplyRecognition recognition;
};

class Recognition : public ::testing::Test, public Requests {};

TEST_F(Recognition, EveryOwedRequestIsKnownByItsMaskHoweverManyAndLate) {
    // A reader silent for ten minutes less a second, polled once a second.
    constexpr unsigned kOwed = 599;
    std::vector<FrameMask> owed;
    for (unsigned i = 0; i < kOwed; ++i) {
        owed.push_back(Send(MaskOf(i)));
        TimeOut();
    }
    const FrameMask current = Send(MaskOf(kOwed));
    for (unsigned i = 0; i < kOwed; ++i) {
        ASSERT_EQ(Hear(Success(owed[i], {static_cast<std::uint8_t>(i)},
                               static_cast<std::uint8_t>(i * 31))),
                  Verdict::kEarlier)
            << "late reply " << i;
    }
    EXPECT_EQ(Hear(Success(current, {1, 2})), Verdict::kCurrent);
}

TEST_F(Recognition, AFailureWhileEarlierRequestsAreOwedIsTheOldestOnes) {
    struct Case {
        const char* what;
        std::uint8_t byte3;
    };
    for (const Case& c : {Case{"byte 3 = 1", 1}, Case{"byte 3 = 0", 0}}) {
        Requests r;
        const FrameMask a = r.Send(MaskOf(1));
        r.TimeOut();
        const FrameMask b = r.Send(MaskOf(2));
        r.TimeOut();
        const FrameMask current = r.Send(MaskOf(3));
        EXPECT_EQ(r.Hear(Failure(a, 9, c.byte3)), Verdict::kOwedFailure) << c.what;
        EXPECT_EQ(r.Hear(Success(b, {7})), Verdict::kEarlier) << c.what;
        // Nothing is owed any more: a failure now is the current request's.
        EXPECT_EQ(r.Hear(Failure(current, 6, c.byte3)), Verdict::kCurrent) << c.what;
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
    Send(MaskOf(4));
    EXPECT_EQ(Hear(Success(b, {1})), Verdict::kNoRequest) << "nothing is kept longer";
    (void)current;
}

TEST_F(Recognition, WhatIsKeptIsBoundedInCountAndTheOldestIsLetGoFirst) {
    // A link that takes every request and answers none, polled as fast as it fails.
    constexpr unsigned kLetGo = 300;
    constexpr unsigned kSent = ReplyRecognition::kMaxKept + kLetGo;
    std::vector<FrameMask> masks;
    std::size_t mostKept = 0;
    for (unsigned i = 0; i < kSent; ++i) {
        masks.push_back(Send(MaskOf(i * 17)));
        now += milliseconds(1);
        mostKept = std::max(mostKept, recognition.KeptCount());
    }
    EXPECT_EQ(mostKept, ReplyRecognition::kMaxKept);
    for (unsigned i = 0; i < kLetGo; ++i) {
        ASSERT_NE(Hear(Success(masks[i], {1})), Verdict::kEarlier) << "let-go request " << i;
    }
    for (unsigned i = kLetGo; i + 1 < kSent; ++i) {
        ASSERT_EQ(Hear(Success(masks[i], {2})), Verdict::kEarlier) << "kept request " << i;
    }
    EXPECT_EQ(Hear(Success(masks.back(), {3})), Verdict::kCurrent);
}

TEST_F(Recognition, AnAnsweredRequestIsKnownForThousandsOfRequests) {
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
        for (unsigned i = 1; i + 1 < ReplyRecognition::kMaxKept; ++i) {
            const FrameMask mask = r.Send(MaskOf(1000 + i));
            ASSERT_EQ(r.Hear(Success(mask, {2})), Verdict::kCurrent) << c.what << " " << i;
            r.Answer();
        }
        const FrameMask current = r.Send(MaskOf(7));
        EXPECT_EQ(r.Hear(Success(first, {1})), Verdict::kEarlier) << c.what;
        EXPECT_EQ(r.Hear(Success(current, {3})), Verdict::kCurrent) << c.what;
        r.Answer();
        r.Send(MaskOf(8));
        EXPECT_NE(r.Hear(Success(first, {1})), Verdict::kEarlier) << c.what << ": let go";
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
    recognition.Sent(given, now);
    Answer();
    for (unsigned i = 2; i < ReplyRecognition::kMaxKept; ++i) {
        Send(MaskOf(100 + i));
        Answer();
    }
    // The first holder is let go; the second, the oldest now, still holds the pair.
    Send(MaskOf(2));
    EXPECT_EQ(Hear(Success(given, {1})), Verdict::kEarlier);
    EXPECT_FALSE(recognition.ChooseMask([&] { return given; }, now) == given);
    Answer();
    Send(MaskOf(3));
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
        }
        // Only the positions that recognition reads are moved.
        EXPECT_EQ(masks[i][0], drawn[0]);
        EXPECT_EQ(masks[i][3], drawn[3]);
    }
    EXPECT_EQ(masks[0], drawn);
    // The first mask of the draws that is free is taken as it is.
    int draws = 0;
    const FrameMask fresh = {0x99, 0x88, 0x77, 0x66};
    const FrameMask chosen =
        recognition.ChooseMask([&] { return ++draws == 1 ? masks.back() : fresh; }, now);
    EXPECT_EQ(chosen, fresh);
    EXPECT_EQ(draws, 2);
}

TEST_F(Recognition, ALearntFailureShapeKeepsFailuresFromReadingAsSuccesses) {
    // The reader's failures: status 1 and one code byte counted in byte 3.
    const FrameMask a = Send(MaskOf(1));
    ASSERT_EQ(Hear(Failure(a, 6, 1)), Verdict::kCurrent);
    Answer();
    // Under a mask whose status byte differs by 1, that failure reads as a success.
    FrameMask shifted = a;
    shifted[1] ^= 1;
    ASSERT_TRUE(ReadsAsSuccess(Failure(a, 6, 1), shifted));
    const FrameMask b = Send(shifted);
    EXPECT_FALSE(ReadsAsSuccess(Failure(a, 6, 1), b)) << "a's failure reads as b's success";
    EXPECT_FALSE(ReadsAsSuccess(Failure(b, 6, 1), a)) << "b's failure reads as a's success";
}

}  // namespace
