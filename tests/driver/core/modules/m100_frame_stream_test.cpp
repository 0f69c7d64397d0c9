/*
 * Checks M100FrameStream, which joins module frames out of relayed bytes however they are cut.
 * Append adds bytes, Next hands out each whole frame with its type, command and parameters, and
 * Pending tells whether bytes are waiting. Finish gives up the bytes still waiting so that the
 * frames after them can be found, and Skipped reports a code for what was passed over. The first
 * test cuts two frames at every place and then byte by byte; the second feeds noise, broken frames
 * and unfinished frames, and checks what is found before and after Finish.
 */
#include "core/modules/m100_frame_stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/protocol/error_codes.h"
#include "support/m100_frames.h"

// Module frames taken from relayed bytes in any cuts, laid out from the frame format.

namespace {

using m100_test::Bytes;
using m100_test::Concat;
using m100_test::Frame;

// A frame reduced to what the tables compare, with a defaulted equality for EXPECT_EQ.
struct Taken {
    int type;
    int command;
    Bytes parameters;
    bool operator==(const Taken&) const = default;
};

// Every whole frame the stream gives for these cuts, then, after Finish, the rest.
std::vector<Taken> TakeAll(M100FrameStream& stream, const std::vector<Bytes>& cuts,
                           bool finish = true) {
    std::vector<Taken> taken;
    // Takes every frame the stream can give now; it runs after each Append and again after Finish,
    // since Finish can free frames held behind waiting bytes.
    const auto drain = [&] {
        while (const std::optional<M100Frame> f = stream.Next()) {
            // The parameters are copied into Bytes, so Taken owns them and compares them by value.
            taken.push_back(
                {f->type, f->command, Bytes(f->parameters.begin(), f->parameters.end())});
        }
    };
    for (const Bytes& cut : cuts) {
        stream.Append(cut);
        drain();
    }
    if (finish) {
        stream.Finish();
        drain();
    }
    return taken;
}

// A power answer, and a tag notice whose parameters hold header and end bytes.
Bytes PowerFrame() { return Frame(0x01, 0xB7, {0x07, 0xD0}); }
// Its parameters carry 0xBB and 0x7E, so the stream must not end or restart this frame at those
// bytes.
Bytes NoticeFrame() { return Frame(0x02, 0x22, {0xC8, 0x30, 0x00, 0xBB, 0x7E, 0xBB, 0x12, 0x34}); }
const Taken kPowerTaken = {0x01, 0xB7, {0x07, 0xD0}};
const Taken kNoticeTaken = {0x02, 0x22, {0xC8, 0x30, 0x00, 0xBB, 0x7E, 0xBB, 0x12, 0x34}};

TEST(M100FrameStream, FramesCutAnywhereAreJoined) {
    const Bytes notice = NoticeFrame();
    const Bytes power = PowerFrame();
    const Bytes both = Concat({notice, power});
    // The cut runs from 0 to the full size inclusive, so one piece may be empty. No Finish is
    // called, so both frames must come out of Append alone, with nothing pending and nothing
    // skipped.
    for (std::size_t cut = 0; cut <= both.size(); ++cut) {
        SCOPED_TRACE(cut);
        M100FrameStream stream;
        const std::vector<Taken> taken =
            TakeAll(stream,
                    {Bytes(both.begin(), both.begin() + static_cast<std::ptrdiff_t>(cut)),
                     Bytes(both.begin() + static_cast<std::ptrdiff_t>(cut), both.end())},
                    false);
        EXPECT_EQ(taken, (std::vector<Taken>{kNoticeTaken, kPowerTaken}));
        EXPECT_FALSE(stream.Pending());
        EXPECT_EQ(stream.Skipped(), LCEC_OK);
    }
    M100FrameStream stream;
    std::vector<Bytes> bytes;
    // One piece per byte, this time with Finish, which must add no frame.
    for (const std::uint8_t b : both) bytes.push_back({b});
    EXPECT_EQ(TakeAll(stream, bytes), (std::vector<Taken>{kNoticeTaken, kPowerTaken}));
}

TEST(M100FrameStream, WhatIsNoFrameIsPassedOver) {
    const Bytes notice = NoticeFrame();
    const Bytes power = PowerFrame();
    Bytes badSum = power;
    // Flips the lowest bit of the byte just before the end byte, which the row calls the checksum.
    badSum[badSum.size() - 2] ^= 0x01;
    Bytes badEnd = power;
    badEnd.back() = 0x00;
    // A header whose length runs past everything that follows.
    const Bytes longHeader = {0xBB, 0x02, 0x22, 0x01, 0x00, 0xC8};
    struct Row {
        const char* name;
        std::vector<Bytes> cuts;
        std::vector<Taken> taken;
        bool pendingBeforeFinish;
        int skipped;
    };
    // Each row holds the cuts, the frames found after Finish, whether bytes were pending before
    // Finish, and the code Skipped reports afterwards. LCEC_RECV_CRC_FALSE marks rows whose broken
    // bytes were passed over at once, and LCEC_RECV_TIME_OUT marks rows whose bytes stayed waiting
    // until Finish.
    const Row rows[] = {
        {"noise before a frame",
         {{0x00, 0x7E, 0x01}, power},
         {kPowerTaken},
         false,
         LCEC_RECV_CRC_FALSE},
        {"bad checksum, then a frame",
         {Concat({badSum, notice})},
         {kNoticeTaken},
         false,
         LCEC_RECV_CRC_FALSE},
        {"bad end byte, then a frame in the next reply",
         {badEnd, notice},
         {kNoticeTaken},
         false,
         LCEC_RECV_CRC_FALSE},
        {"a frame cut short, then a whole one",
         {Bytes(notice.begin(), notice.begin() + 8), power},
         {kPowerTaken},
         false,
         LCEC_RECV_CRC_FALSE},
        {"a cut frame whose BB parameter reads as a long header: the next frame found once the "
         "replies stop",
         {Bytes(notice.begin(), notice.begin() + 9), power},
         {kPowerTaken},
         true,
         LCEC_RECV_TIME_OUT},
        {"a frame whose end never comes",
         {Bytes(notice.begin(), notice.end() - 1)},
         {},
         true,
         LCEC_RECV_TIME_OUT},
        {"a long header given up, the frames after it found",
         {longHeader, notice, power},
         {kNoticeTaken, kPowerTaken},
         true,
         LCEC_RECV_TIME_OUT},
        {"nothing", {Bytes{}}, {}, false, LCEC_OK},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        M100FrameStream stream;
        // From this first stream only Pending before Finish is checked.
        TakeAll(stream, row.cuts, false);
        EXPECT_EQ(stream.Pending(), row.pendingBeforeFinish);
        // A fresh stream reads the same cuts with Finish, for the frames and the Skipped code.
        M100FrameStream again;
        EXPECT_EQ(TakeAll(again, row.cuts), row.taken);
        EXPECT_FALSE(again.Pending());
        EXPECT_EQ(again.Skipped(), row.skipped);
    }
}

}  // namespace
