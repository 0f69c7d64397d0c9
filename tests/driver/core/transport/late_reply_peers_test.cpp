#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "driver/core/protocol/session_test_support.h"
#include "driver/core/transport/reader_peers.h"

// Replies that come after their wait, from readers that differ where the wire format leaves
// them free: the sequence byte (the request's + 1, the request's own, a counter of the
// reader's) and a failure reply's byte 3 (1 or 0). Each reader takes a few milliseconds a
// frame and answers in order; a stall is one request the reader works on far past its wait,
// with every request after it waiting behind it. However long the stall, none of the reads
// after it may get another request's data, and only a read whose whole wait fell inside the
// stall may fail.

namespace {

using namespace korvicard_test;
using sim::FaultKind;
using std::chrono::milliseconds;

constexpr int kFrameMs = 5;
constexpr int kWaitMs = 1000;
constexpr int kReads = 40;
constexpr std::uint8_t kStalled = 0x40;
constexpr std::uint8_t kStalledFailure = 0x42;
constexpr std::uint8_t kRead = 0x41;
constexpr std::uint8_t kFailureCode = 0x2A;
// Room for a loaded machine's scheduling in what counts as the end of a stall.
constexpr int kSchedulingMs = 100;

struct Stall {
    const char* what;
    int delayMs;           // each stalled request's reply leaves this long after it arrives
    int times = 1;         // stalled requests in a row: the first and the reads after it
    bool failure = false;  // the first stalled request is answered with a failure
};

class LateReplies : public ::testing::TestWithParam<RoutePeer> {
  protected:
    void SetUp() override {
        sim.WithReader([&](sim::SimulatedReader& reader) {
            reader.SetHabits(PeerOf(GetParam()).habits);
            reader.SetHandler(kStalledFailure, [](const sim::Request&) {
                sim::Reply reply = sim::Reply::Failure(kFailureCode);
                reply.delayMs = kFrameMs;
                return reply;
            });
        });
        ASSERT_TRUE(sim.Open(session, std::get<0>(GetParam())));
    }

    // One stall, then kReads back-to-back reads with data of their own.
    void RunStall(const Stall& stall, std::uint8_t round) {
        SCOPED_TRACE(stall.what);
        sim.QueueFault({.kind = FaultKind::kDelay, .times = stall.times, .delayMs = stall.delayMs});
        const Clock::time_point start = Clock::now();
        const Bytes stalled = {round, 0xFF};
        EXPECT_FALSE(session.Transact(stall.failure ? kStalledFailure : kStalled, stalled.data(), 2,
                                      kWaitMs));
        EXPECT_EQ(session.GetErrorCode(), 3);
        // The reader is busy until the last stalled reply has left (at the latest), then
        // works off the requests that wait behind it, one frame each.
        const auto stallMs = stall.delayMs * stall.times;
        const int owed = stallMs / kWaitMs + 2;
        const Clock::time_point stallEnd =
            start + milliseconds(stallMs + (owed + 2) * (kFrameMs + 5) + kSchedulingMs);
        std::ostringstream failures;
        for (int i = 0; i < kReads; ++i) {
            const Bytes payload = {round, static_cast<std::uint8_t>(i)};
            const Clock::time_point readStart = Clock::now();
            const bool ok = session.Transact(kRead, payload.data(), 2, kWaitMs);
            if (ok) {
                EXPECT_EQ(Payload(session), Answer(kRead, payload))
                    << "read " << i << " got another request's data";
            } else if (readStart + milliseconds(kWaitMs) > stallEnd) {
                failures << " " << i << " (code " << session.GetErrorCode() << ", sent at "
                         << std::chrono::duration_cast<milliseconds>(readStart - start).count()
                         << " ms)";
            }
        }
        EXPECT_EQ(failures.str(), "") << "reads that failed though their wait outlasted the stall";
    }

    SimRoutes sim{kFrameMs};
    ReaderSession session;
};

TEST_P(LateReplies, AfterShortStalls) {
    const Stall stalls[] = {
        {"one reply 1.2 s late", 1200},
        {"a failure reply 1.8 s late", 1800, 1, true},
        {"two replies owed: 2.5 s", 2500},
        {"two late in a row", 1200, 2},
    };
    std::uint8_t round = 0;
    for (const Stall& stall : stalls) RunStall(stall, ++round);
}

TEST_P(LateReplies, AfterALongStall) {
    // More requests owed than any count the driver could keep for them.
    RunStall({"a stall of 12.4 s", 12400}, 1);
}

// The masks of the stalled request and of the reads after it drawn the same, as a generator
// may draw them: the driver still tells their replies apart.
TEST_P(LateReplies, WhenTheGeneratorDrawsOneMaskForEveryRequest) {
    FixedMask same({0x3C, 0x5A, 0x96, 0xE1});
    RunStall({"one reply 1.8 s late under the same mask", 1800}, 1);
}

INSTANTIATE_TEST_SUITE_P(Readers, LateReplies, EveryRouteAndPeer(), RoutePeerName);

}  // namespace
