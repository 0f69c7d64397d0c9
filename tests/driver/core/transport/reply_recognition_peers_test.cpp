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
#include "driver/core/transport/loopback_peer.h"
#include "driver/core/transport/timed_reader_peer.h"

// Readers that use what the wire format leaves them free to: how often and in what order they
// answer, and frames of their own that answer no request. Every read that succeeds gets what
// the reader answered to it; a read fails only when its answer did not come within its wait.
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
        const std::optional<Bytes> answer = peer.AnswerTo({sent[1], sent[2], sent[3], sent[4]});
        if (c.answeredInTime(i) ? !(ok && answer && Payload(session) == *answer)
                                : (ok || session.GetErrorCode() != 3)) {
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
