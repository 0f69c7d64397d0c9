/*
 * Checks how ReaderSession::Transact handles each kind of reply the scripted callback hands back:
 * the result, the error code, the sequence the session keeps, and the payload it exposes. Each
 * case resets ScriptedCallback, queues frames encoded under kMask with a FixedMask of kMask in
 * scope, and runs Transact on a fresh session. The last test checks that CopyReplyPayload stays
 * within both the payload and the destination, and copies nothing after a failed exchange.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/protocol/reader_session.h"
#include "driver/core/protocol/session_test_support.h"
#include "sim/reader_codec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr FrameMask kMask = {0x3C, 0x5A, 0x96, 0xE1};
constexpr std::uint8_t kReplySequence = 0x40;

// A reply frame from its plain bytes between length byte and check byte, by the reader's
// codec.
Bytes Reply(const Bytes& body) { return sim::EncodeReplyFrame(body, kMask); }

TEST(ReplyFaults, ResultCodeAndSequenceAfterEachReply) {
    struct Case {
        const char* what;
        Bytes frame;  // empty: no reply at all
        bool ok;
        int code;
        std::uint8_t sequenceAfter;  // the fresh session sent sequence 0
        std::size_t payloadLength;
    };
    // A one-byte payload frame whose last byte, which the case calls the check byte, has its
    // lowest bit flipped.
    Bytes badCheck = Reply({kReplySequence, 0, 1, 0x55});
    badCheck.back() ^= 0x01;
    const Bytes good = Reply({kReplySequence, 0, 2, 0xAB, 0xCD});
    // Expected codes are 3 for no reply or missing bytes, 4 for length byte 0, 5 for a bad check
    // byte, the reply's own code for a failure, and 1 for a failure whose code is 0. The sequence
    // stays 0 when nothing is read. It becomes 1 for a bad check byte or a frame too short to hold
    // both sequence and status. It takes 0x40 once both are read.
    const Case cases[] = {
        {"no reply (time-out)", {}, false, 3, 0, 0},
        {"length byte 0", {0}, false, 4, 0, 0},
        {"bad check byte", badCheck, false, 5, 1, 0},
        {"status 1 with code 6", Reply({kReplySequence, 1, 1, 6}), false, 6, kReplySequence, 0},
        {"length byte 2: no status byte", Reply({kReplySequence}), false, 3, 1, 0},
        {"length byte 1: no sequence byte", Reply({}), false, 3, 1, 0},
        {"failure without its code byte", Reply({kReplySequence, 1, 0}), false, 3, kReplySequence,
         0},
        {"failure with code 0", Reply({kReplySequence, 1, 1, 0}), false, 1, kReplySequence, 0},
        {"truncated reply", Bytes(good.begin(), good.begin() + 3), false, 3, 0, 0},
        {"good reply", good, true, 0, kReplySequence, 2},
        {"empty payload", Reply({kReplySequence, 0, 0}), true, 0, kReplySequence, 0},
    };
    FixedMask mask(kMask);
    for (const Case& c : cases) {
        ScriptedCallback::Reset();
        if (!c.frame.empty()) ScriptedCallback::QueueFrame(c.frame);
        // A fresh session for each case, so every case starts from sequence 0.
        ReaderSession session;
        session.SetExtendReadWrite(ScriptedCallback::Callback);
        EXPECT_EQ(session.Transact(0x21, nullptr, 0, 100), c.ok) << c.what;
        EXPECT_EQ(session.GetErrorCode(), c.code) << c.what;
        EXPECT_EQ(session.Sequence(), c.sequenceAfter) << c.what;
        EXPECT_EQ(session.ReplyPayloadLength(), c.payloadLength) << c.what;
    }
}

// Status 0 under the request's mask, but no success (payload length L - 4): no request's
// reply. It is passed over; the request's own reply, when it follows, is taken.
TEST(ReplyFaults, AFrameThatReadsStatusZeroButIsNoSuccessIsPassedOver) {
    const struct {
        const char* what;
        Bytes frame;
    } cases[] = {
        {"payload length larger than the frame", Reply({kReplySequence, 0, 5, 0xAB, 0xCD})},
        {"payload length byte past the frame end", Reply({kReplySequence, 0, 0xFF})},
        {"status only (length byte 3)", Reply({kReplySequence, 0})},
        {"fewer payload bytes announced than carried", Reply({kReplySequence, 0, 1, 0xAB, 0xCD})},
    };
    // The request's own reply carries sequence 0x77 and payload 1 2 3. Without it, the bad frame
    // alone ends in code 3 with sequence 0 and no payload, which shows the bad frame is passed
    // over rather than taken.
    const Bytes own = Reply({0x77, 0, 3, 1, 2, 3});
    FixedMask mask(kMask);
    for (const auto& c : cases) {
        for (const bool ownFollows : {false, true}) {
            ScriptedCallback::Reset();
            ScriptedCallback::QueueFrame(c.frame);
            if (ownFollows) ScriptedCallback::QueueFrame(own);
            ReaderSession session;
            session.SetExtendReadWrite(ScriptedCallback::Callback);
            EXPECT_EQ(session.Transact(0x21, nullptr, 0, 100), ownFollows) << c.what;
            EXPECT_EQ(session.GetErrorCode(), ownFollows ? 0 : 3) << c.what;
            EXPECT_EQ(session.Sequence(), ownFollows ? 0x77 : 0) << c.what;
            EXPECT_EQ(Bytes(session.ReplyPayload().begin(), session.ReplyPayload().end()),
                      ownFollows ? Bytes({1, 2, 3}) : Bytes{})
                << c.what;
        }
    }
}

TEST(ReplyFaults, CopyNeverPassesThePayloadOrTheDestination) {
    FixedMask mask(kMask);
    ScriptedCallback::Reset();
    // A six-byte payload, 1 to 6, for the copy cases below.
    ScriptedCallback::QueueFrame(Reply({kReplySequence, 0, 6, 1, 2, 3, 4, 5, 6}));
    ReaderSession session;
    session.SetExtendReadWrite(ScriptedCallback::Callback);
    ASSERT_TRUE(session.Transact(0x21, nullptr, 0, 100));

    struct Case {
        std::size_t capacity, offset, count;
        Bytes expected;
    };
    // Each case gives capacity, offset and count. Copies stop at the payload end (offset 3 with
    // count 4 gives three bytes) and at the capacity (4 of 6). An offset at or past the end, or a
    // capacity of 0, gives none.
    const Case cases[] = {
        {16, 0, kWholePayload, {1, 2, 3, 4, 5, 6}},
        {4, 0, kWholePayload, {1, 2, 3, 4}},
        {16, 3, 4, {4, 5, 6}},
        {16, 2, 2, {3, 4}},
        {16, 6, kWholePayload, {}},
        {16, 100, 1, {}},
        {0, 0, kWholePayload, {}},
    };
    for (const Case& c : cases) {
        // Eight 0xEE bytes past the capacity reveal any write beyond the count returned.
        Bytes dest(c.capacity + 8, 0xEE);
        const std::size_t n = session.CopyReplyPayload(dest.data(), c.capacity, c.offset, c.count);
        ASSERT_EQ(n, c.expected.size());
        EXPECT_EQ(Bytes(dest.begin(), dest.begin() + n), c.expected);
        EXPECT_EQ(Bytes(dest.begin() + n, dest.end()), Bytes(dest.size() - n, 0xEE));
    }
    // A null destination copies nothing.
    EXPECT_EQ(session.CopyReplyPayload(nullptr, 16), 0u);

    // After a failed exchange there is no payload to copy. (A mask of its own: the session
    // does not reuse the mask of a request whose further replies may still come.)
    constexpr FrameMask kNext = {0xC3, 0xA5, 0x69, 0x1E};
    FixedMask next(kNext);
    // A failure with code 9 under kNext; it sets the error code, and the earlier success's payload
    // can no longer be copied.
    ScriptedCallback::QueueFrame(sim::EncodeReplyFrame(Bytes{kReplySequence, 1, 1, 9}, kNext));
    ASSERT_FALSE(session.Transact(0x21, nullptr, 0, 100));
    EXPECT_EQ(session.GetErrorCode(), 9);
    Bytes dest(8, 0xEE);
    EXPECT_EQ(session.CopyReplyPayload(dest.data(), dest.size()), 0u);
}

}  // namespace
