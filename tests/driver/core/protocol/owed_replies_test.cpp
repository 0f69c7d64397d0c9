/*
 * Checks how replies are matched to requests by mask and sequence. ReadsAsReplyTo tells whether a
 * frame, read under a request's mask, is that request's reply. OwedReplies remembers requests
 * whose replies never came, so that a reply to one of them arriving during a later request counts
 * as late. Replies are built by the simulator's encoder, with a sequence byte one past the
 * request's.
 */
#include "core/protocol/owed_replies.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/protocol/reader_frame.h"
#include "sim/reader_codec.h"

// Replies are built by the reader's side of the wire format (the simulator's encoder).

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr FrameMask kOld = {0x11, 0x22, 0x33, 0x44};
constexpr FrameMask kNew = {0x5A, 0x0F, 0xC3, 0x96};
constexpr std::uint8_t kSequence = 0x30;

// A success reply carries the request's sequence plus one, status 0 and the payload.
Bytes SuccessReply(const FrameMask& mask, std::uint8_t requestSequence, const Bytes& payload) {
    return sim::EncodeReply(static_cast<std::uint8_t>(requestSequence + 1), 0, payload, mask);
}

// A failure as the reader sends it: status 1, payload length 1, the code.
Bytes FailureReply(const FrameMask& mask, std::uint8_t requestSequence, std::uint8_t code) {
    const std::uint8_t body[] = {static_cast<std::uint8_t>(requestSequence + 1), 1, 1, code};
    return sim::EncodeReplyFrame(body, mask);
}

TEST(ReadsAsReplyTo, TellsTheRequestAReplyBelongsTo) {
    // Payload length byte 1 with two payload bytes in the frame, which must not read as the
    // request's reply.
    const Bytes padded = [] {
        // Payload length 1 in a frame that carries 2 payload bytes.
        const std::uint8_t body[] = {kSequence + 1, 0, 1, 0xAB, 0xCD};
        return sim::EncodeReplyFrame(body, kOld);
    }();
    struct Case {
        const char* what;
        Bytes frame;
        FrameMask mask;
        std::uint8_t sequence;
        bool reads;
    };
    // Each case gives a frame, the mask and request sequence it is read against, and whether it
    // reads as that request's reply. A frame under another mask, or with a sequence byte other
    // than the request's plus one, is refused; so are length byte 0 and a frame with no payload
    // length byte.
    const Case cases[] = {
        {"its own reply", SuccessReply(kOld, kSequence, {1, 2, 3}), kOld, kSequence, true},
        {"an empty payload", SuccessReply(kOld, kSequence, {}), kOld, kSequence, true},
        {"the longest payload", SuccessReply(kOld, kSequence, Bytes(251, 0x5C)), kOld, kSequence,
         true},
        {"a failure reply", FailureReply(kOld, kSequence, 6), kOld, kSequence, true},
        {"another request's mask", SuccessReply(kOld, kSequence, {1, 2, 3}), kNew, kSequence,
         false},
        {"a failure under another mask", FailureReply(kOld, kSequence, 6), kNew, kSequence, false},
        {"another sequence byte", SuccessReply(kOld, kSequence, {1, 2, 3}), kOld, kSequence + 1,
         false},
        {"a payload length short of the frame", padded, kOld, kSequence, false},
        {"no payload length byte", {3, 0x00, 0x00, 0x03}, kOld, kSequence, false},
        {"a zero length byte", {0}, kOld, kSequence, false},
    };
    for (const Case& c : cases) {
        // The frame is copied first, so the test can show that ReadsAsReplyTo leaves its bytes as
        // they were.
        const Bytes before = c.frame;
        EXPECT_EQ(ReadsAsReplyTo(c.frame.data(), c.mask, c.sequence), c.reads) << c.what;
        EXPECT_EQ(c.frame, before) << c.what;
    }
}

TEST(OwedReplies, AReplyOfAnOwedRequestIsLateUntilAReplyIsTaken) {
    OwedReplies owed;
    const Bytes oldReply = SuccessReply(kOld, kSequence, {9});
    const Bytes newReply = SuccessReply(kNew, kSequence, {9});
    EXPECT_FALSE(owed.IsLateReply(oldReply.data(), kNew, kSequence)) << "nothing owed";

    // Once kOld is owed, its success and failure replies are late while kNew is the current mask,
    // and a reply under kNew belongs to the current request.
    owed.Owe(kOld, kSequence);
    EXPECT_TRUE(owed.IsLateReply(oldReply.data(), kNew, kSequence));
    EXPECT_TRUE(owed.IsLateReply(FailureReply(kOld, kSequence, 6).data(), kNew, kSequence));
    EXPECT_FALSE(owed.IsLateReply(newReply.data(), kNew, kSequence)) << "the current reply";
    // A reply that reads as both is the current request's.
    EXPECT_FALSE(owed.IsLateReply(oldReply.data(), kOld, kSequence));

    // Clear drops what is owed, so the old reply is no longer late.
    owed.Clear();
    EXPECT_TRUE(owed.Empty());
    EXPECT_FALSE(owed.IsLateReply(oldReply.data(), kNew, kSequence));
}

TEST(OwedReplies, KeepsTheNewestRequestsOfALongSilence) {
    OwedReplies owed;
    // A distinct mask for each index, with a zero last byte.
    const auto maskOf = [](std::size_t i) {
        return FrameMask{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(0x40 + i),
                         static_cast<std::uint8_t>(0x80 + i), 0};
    };
    const FrameMask current = {0xF0, 0xF1, 0xF2, 0xF3};
    // Three more requests than OwedReplies keeps.
    const std::size_t silent = OwedReplies::kMaxOwed + 3;
    for (std::size_t round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < silent; ++i) owed.Owe(maskOf(i), kSequence);
        for (std::size_t i = 0; i < silent; ++i) {
            // Only the newest kMaxOwed requests, the last indices, stay owed; the first three are
            // dropped.
            const bool kept = i >= silent - OwedReplies::kMaxOwed;
            EXPECT_EQ(
                owed.IsLateReply(SuccessReply(maskOf(i), kSequence, {}).data(), current, kSequence),
                kept)
                << "round " << round << ", request " << i;
        }
        // With Clear between rounds, the second round must give the same results, so nothing from
        // the first round is kept.
        owed.Clear();
    }
    // After a reply was taken, a short silence is owed from its start.
    owed.Owe(maskOf(1), kSequence);
    // maskOf(1) was dropped in both rounds; owed again after Clear, it is late, so the count
    // starts afresh.
    EXPECT_TRUE(
        owed.IsLateReply(SuccessReply(maskOf(1), kSequence, {}).data(), current, kSequence));
}

}  // namespace
