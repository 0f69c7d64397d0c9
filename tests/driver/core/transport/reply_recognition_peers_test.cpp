#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/protocol/reader_protocol_constants.h"
#include "driver/core/protocol/session_test_support.h"
#include "driver/core/transport/loopback_peer.h"
#include "driver/core/transport/timed_reader_peer.h"

// Readers that use what the wire format leaves them free to: how often and in what order they
// answer, a failure's status, and frames of their own that answer no request. Every read gets
// what the reader answered to it; a read fails with a time-out only when its answer did not
// come within its wait.
// And links that fail fast, polled for as long as a caller may: what the driver keeps for
// them stays bounded.

namespace {

using namespace korvicard_test;
using Frame = TimedReaderPeer::Frame;

constexpr int kFrameMs = 3;
constexpr std::uint8_t kRead = 0x41;

struct PeerCase {
    const char* name;
    int waitMs;  // of each read
    int reads;
    std::function<TimedReaderPeer::Behaviour()> make;
    // Whether the reader answers read i within its wait.
    std::function<bool(int i)> answeredInTime;
};

bool Always(int) { return true; }

// Each success again, 1.5 s later: after the wait of its own request.
TimedReaderPeer::Behaviour RepeatsEachSuccess() {
    return [](TimedReaderPeer& peer, const sim::Request& request, std::size_t i) {
        const Bytes reply = peer.Answer(request, i);
        return std::vector<Frame>{{reply, kFrameMs}, {reply, 1500}};
    };
}

// A code of the reader's for each failure status: any but 0.
std::uint8_t CodeFor(std::uint8_t status) {
    return static_cast<std::uint8_t>(status * 7 % 251 + 1);
}

// Each success again, 0.5 s later; every third request answered with a failure of its own
// status, any but 0, byte 3 its payload length.
TimedReaderPeer::Behaviour RepeatsSuccessesFailsWithAnyStatus() {
    return [](TimedReaderPeer& peer, const sim::Request& request, std::size_t i) {
        if (i % 3 == 2) {
            const auto status = static_cast<std::uint8_t>(i * 13 % 255 + 1);
            return std::vector<Frame>{
                {peer.Fail(request, i, status, 1, CodeFor(status)), kFrameMs}};
        }
        const Bytes reply = peer.Answer(request, i);
        return std::vector<Frame>{{reply, kFrameMs}, {reply, 500}};
    };
}

// Of every four requests the second is answered late, after the third's reply.
TimedReaderPeer::Behaviour AnswersOutOfOrder() {
    auto held = std::make_shared<Bytes>();
    return [held](TimedReaderPeer& peer, const sim::Request& request, std::size_t i) {
        const Bytes reply = peer.Answer(request, i);
        if (i % 4 == 1) {
            *held = reply;
            return std::vector<Frame>{};
        }
        if (i % 4 == 3) return std::vector<Frame>{{*held, kFrameMs}, {reply, 2 * kFrameMs}};
        return std::vector<Frame>{{reply, kFrameMs}};
    };
}

// Ahead of each reply, a notice of the reader's own under the request's mask: status 0 but a
// payload length byte that is not L - 4, two fewer or two more than it carries.
TimedReaderPeer::Behaviour SendsUnsolicitedFrames() {
    return [](TimedReaderPeer& peer, const sim::Request& request, std::size_t i) {
        const Bytes carried = {0xEE, 0xEF, 0xF0, 0xF1};
        Bytes notice = {0x11, 0, static_cast<std::uint8_t>(i % 2 == 0 ? 2 : 6)};
        notice.insert(notice.end(), carried.begin(), carried.end());
        return std::vector<Frame>{{sim::EncodeReplyFrame(notice, request.mask), kFrameMs},
                                  {peer.Answer(request, i), 2 * kFrameMs}};
    };
}

const PeerCase kPeers[] = {
    {"RepeatsEachSuccess", 1000, 600, RepeatsEachSuccess, Always},
    {"RepeatsSuccessesFailsWithAnyStatus", 1000, 600, RepeatsSuccessesFailsWithAnyStatus, Always},
    {"AnswersOutOfOrder", 200, 48, AnswersOutOfOrder, [](int i) { return i % 4 != 1; }},
    {"SendsUnsolicitedFrames", 1000, 100, SendsUnsolicitedFrames, Always},
};

using RoutePeerCase = std::tuple<Route, std::size_t>;

class FreeReaders : public ::testing::TestWithParam<RoutePeerCase> {};

TEST_P(FreeReaders, EveryReadGetsWhatTheReaderAnsweredToIt) {
    const PeerCase& c = kPeers[std::get<1>(GetParam())];
    TimedReaderPeer peer(c.make());
    ReaderSession session;
    ASSERT_TRUE(peer.Open(session, std::get<0>(GetParam())));
    std::ostringstream wrong;
    for (int i = 0; i < c.reads; ++i) {
        const Bytes payload = {static_cast<std::uint8_t>(i), 0x5C};
        const bool ok = session.Transact(kRead, payload.data(), 2, c.waitMs);
        const auto& sent = session.RequestFrame();
        const FrameMask mask = {sent[1], sent[2], sent[3], sent[4]};
        const std::optional<Bytes> answer = peer.AnswerTo(mask);
        const std::optional<int> failure = peer.FailureTo(mask);
        const bool own = ok ? answer && Payload(session) == *answer
                            : failure && session.GetErrorCode() == *failure;
        if (c.answeredInTime(i) ? !own : (ok || session.GetErrorCode() != 3)) {
            const std::string what = ok ? std::string("another request's data")
                                        : "code " + std::to_string(session.GetErrorCode());
            wrong << " " << i << " (" << what << ")";
        }
    }
    EXPECT_EQ(wrong.str(), "") << "reads that did not get their own answer";
    session.CloseDevice();
}

std::string RoutePeerCaseName(const ::testing::TestParamInfo<RoutePeerCase>& info) {
    return std::string(RouteName(std::get<0>(info.param))) + "_" +
           kPeers[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(Readers, FreeReaders,
                         ::testing::Combine(::testing::Values(Route::kTcp, Route::kSerial,
                                                              Route::kCallback),
                                            ::testing::Range<std::size_t>(0, std::size(kPeers))),
                         RoutePeerCaseName);

// Readers whose failures carry their own status, any value but 0 and a different one for
// each code, and in byte 3 the payload length or 0, the code in byte 4. Each mask is drawn
// for the worst: so that a failure reads as the success of the request before, or the late
// failure of the request before as the current request's success. A reader that answers in
// time gives each read its own answer, a failure with its code at once; a reader whose every
// reply comes after the next request went out never gives a read another's result.

struct Timing {
    const char* name;
    int waitMs;   // of each read
    int delayMs;  // of each reply after its request
    int reads;
    bool inTime;
};
const Timing kTimings[] = {
    {"InTime", 1000, kFrameMs, 340, true},
    {"Late", 40, 60, 80, false},
};

struct Habit {
    const char* name;
    std::uint8_t byte3;
};
const Habit kHabits[] = {{"PayloadLength", 1}, {"Zero", 0}};

// Read i asks for a success (status 0) every fourth time; the failures run through every
// status 1 to 255 in turn.
std::uint8_t StatusOf(int i) {
    return i % 4 == 3 ? 0 : static_cast<std::uint8_t>((i - i / 4) % 255 + 1);
}

// The mask under which a failure with status and byte 3 (its code alone after it), sent
// under mask, reads as a success.
FrameMask WhereFailureReadsAsSuccess(FrameMask mask, std::uint8_t status, std::uint8_t byte3) {
    mask[1] ^= status;
    mask[2] ^= static_cast<std::uint8_t>(byte3 ^ 1);
    return mask;
}

using RouteHabitTiming = std::tuple<Route, std::size_t, std::size_t>;

class FailuresOfAnyStatus : public ::testing::TestWithParam<RouteHabitTiming> {};

TEST_P(FailuresOfAnyStatus, EveryReadGetsWhatTheReaderAnsweredToIt) {
    const Habit& habit = kHabits[std::get<1>(GetParam())];
    const Timing& timing = kTimings[std::get<2>(GetParam())];
    // The request's payload asks for the answer: status, then the code of a failure.
    TimedReaderPeer peer([&](TimedReaderPeer& p, const sim::Request& request, std::size_t i) {
        const std::uint8_t status = request.payload.at(0);
        const Bytes reply = status == 0
                                ? p.Answer(request, i)
                                : p.Fail(request, i, status, habit.byte3, request.payload.at(1));
        return std::vector<Frame>{{reply, timing.delayMs}};
    });
    ReaderSession session;
    ASSERT_TRUE(peer.Open(session, std::get<0>(GetParam())));
    FrameMask before = {0x3C, 0x5A, 0x96, 0xE1};
    std::uint8_t beforeStatus = 1;
    std::ostringstream wrong;
    for (int i = 0; i < timing.reads; ++i) {
        const std::uint8_t status = StatusOf(i);
        FixedMask drawn(
            WhereFailureReadsAsSuccess(before, timing.inTime ? status : beforeStatus, habit.byte3));
        const Bytes payload = {status, CodeFor(status)};
        const Clock::time_point start = Clock::now();
        const bool ok = session.Transact(kRead, payload.data(), 2, timing.waitMs);
        const bool wholeWait = ElapsedMs(start) >= timing.waitMs;
        const auto& sent = session.RequestFrame();
        before = {sent[1], sent[2], sent[3], sent[4]};
        beforeStatus = status;
        const std::optional<Bytes> answer = peer.AnswerTo(before);
        const std::optional<int> failure = peer.FailureTo(before);
        const int code = session.GetErrorCode();
        const bool own = ok ? answer && Payload(session) == *answer : failure && code == *failure;
        // In time, each read gets its own answer without waiting out its wait; late, a read
        // that does not get its own answer fails with a time-out.
        if (timing.inTime ? !own || wholeWait : !own && (ok || code != 3)) {
            wrong << " " << i << " (status " << int{status} << ": "
                  << (ok ? std::string("success") : "code " + std::to_string(code))
                  << (wholeWait ? " after its whole wait" : "") << ")";
        }
    }
    EXPECT_EQ(wrong.str(), "") << "reads that did not get what the reader answered to them";
    session.CloseDevice();
}

std::string RouteHabitTimingName(const ::testing::TestParamInfo<RouteHabitTiming>& info) {
    return std::string(RouteName(std::get<0>(info.param))) + "_" +
           kHabits[std::get<1>(info.param)].name + "_" + kTimings[std::get<2>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(Readers, FailuresOfAnyStatus,
                         ::testing::Combine(::testing::Values(Route::kTcp, Route::kCallback),
                                            ::testing::Range<std::size_t>(0, std::size(kHabits)),
                                            ::testing::Range<std::size_t>(0, std::size(kTimings))),
                         RouteHabitTimingName);

// A caller's transport whose device is gone: every write taken, every read answered with 0.
int TakesWritesAnswersNoRead(int, int direction, unsigned char*, int) {
    return direction == kCallbackDirectionWrite ? 1 : 0;
}

TEST(LinksThatFailFast, WhatIsKeptStaysBoundedHoweverLongTheyArePolled) {
    LoopbackPeer closed([](int) {});
    struct Case {
        const char* what;
        std::function<bool(ReaderSession&)> open;
        // Requests that go out: each may still be answered.
        std::size_t mostKept;
    };
    const Case cases[] = {
        {"a callback that takes every write and answers reads with 0",
         [](ReaderSession& session) {
             session.SetExtendReadWrite(TakesWritesAnswersNoRead);
             return true;
         },
         ReplyRecognition::kMaxKept},
        // The first request (or two, while the reader's reset is on its way) reaches the
        // socket; the sends after it fail, and those requests never went out.
        {"a TCP reader that accepted and closed",
         [&](ReaderSession& session) {
             session.SetTcpClient(std::make_unique<TcpClient>());
             return session.OpenDevice("127.0.0.1", closed.port(), 0, 0, 1000);
         },
         2},
    };
    constexpr std::size_t kPolls = ReplyRecognition::kMaxKept + 2000;
    for (const Case& c : cases) {
        ReaderSession session;
        ASSERT_TRUE(c.open(session)) << c.what;
        std::size_t mostKept = 0;
        for (std::size_t i = 0; i < kPolls; ++i) {
            const std::uint8_t block = static_cast<std::uint8_t>(i);
            ASSERT_FALSE(session.Transact(kRead, &block, 1, 1000)) << c.what;
            mostKept = std::max(mostKept, session.Recognition().KeptCount());
        }
        EXPECT_LE(mostKept, c.mostKept) << c.what;
    }
}

}  // namespace
