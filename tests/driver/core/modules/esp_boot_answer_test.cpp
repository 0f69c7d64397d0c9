/*
 * Checks EspBootAnswerStream, which takes the boot loader's answers out of relayed bytes. Bytes go
 * in piece by piece through Append, Next hands out each finished answer, and Pending tells whether
 * bytes still await their end. Answers come as bare packets or inside SLIP frames, with stray
 * bytes and boot text around them. Each table row is read whole, then cut in two at every place,
 * then fed a byte at a time, and must give the same answers each way. The second test follows one
 * frame across a cut made right after an escape byte, and then checks Clear.
 */
#include "core/modules/esp_boot_answer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/byte_concat.h"
#include "support/esp_boot_packets.h"

// The boot loader's answers found in what the reader relayed, laid out from the ROM loader's
// response format: 01, operation, data size (2), value (4), status, error (and two reserved
// bytes on some chips). The same answers are found however the bytes are cut into replies.

namespace {

using esp_test::Bytes;
using test_bytes::Concat;

// One answer reduced to the three fields the tables check; the defaulted comparison lets EXPECT_EQ
// compare whole vectors of them.
struct Found {
    int operation;
    int status;
    int error;
    bool operator==(const Found&) const = default;
};

// The answers the stream gives for the pieces, appended one after the other, and whether
// bytes are left awaiting their end.
struct Read {
    std::vector<Found> found;
    bool pending = false;
};

// Feeds each piece in turn and drains Next after every Append, so an answer completed by a later
// piece is taken then; Pending is read only after the last piece.
Read ReadPieces(const std::vector<Bytes>& pieces) {
    EspBootAnswerStream stream;
    Read read;
    for (const Bytes& piece : pieces) {
        stream.Append(piece);
        while (const std::optional<EspBootAnswer> a = stream.Next()) {
            read.found.push_back({a->operation, a->status, a->error});
        }
    }
    read.pending = stream.Pending();
    return read;
}

TEST(EspBootAnswers, FoundInPacketsAndSlipFrames) {
    // A sync answer has operation 0x08, data size 2, a zero value, status 0 and error 0;
    // dataRefused has operation 0x03, status 1 and error 0x07.
    const Bytes syncTaken = {0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const Bytes dataRefused = {0x01, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x07};
    // Four status bytes; a value with C0 and DB, escaped in its frame.
    const Bytes beginRefused4 = {0x01, 0x02, 0x04, 0x00, 0xC0, 0xDB,
                                 0x00, 0x00, 0x01, 0x06, 0x00, 0x00};
    const Bytes beginFrame = {0xC0, 0x01, 0x02, 0x04, 0x00, 0xDB, 0xDC, 0xDB,
                              0xDD, 0x00, 0x00, 0x01, 0x06, 0x00, 0x00, 0xC0};
    // Checks the helper's escaping against the hand-written frame (C0 becomes DB DC, DB becomes DB
    // DD) before Slip builds the other frames.
    ASSERT_EQ(esp_test::Slip(beginRefused4), beginFrame);
    const Bytes syncFrame = esp_test::Slip(syncTaken);
    const Bytes dataFrame = esp_test::Slip(dataRefused);
    Bytes badEscape = dataFrame;
    // Byte 5 is the first value byte of dataFrame; a DB there followed by 00 is no valid escape,
    // so that frame gives no answer, while the sync frame after it still must.
    badEscape[5] = 0xDB;
    // A request rather than an answer: the rows expect no answer from it, with the stream left
    // pending.
    Bytes request = esp_test::Slip(esp_test::SyncPacket());
    const Bytes bootText = {'\r', '\n', 'w', 'a', 'i', 't', 'i', 'n', 'g', '\r', '\n'};
    struct Row {
        const char* name;
        Bytes bytes;
        std::vector<Found> found;
        bool pending;
    };
    // Each row holds the bytes, the answers in order, and whether bytes stay pending. Dropping the
    // leading C0 of dataFrame lets syncFrame's end byte open it, and dropping the last C0 leaves a
    // frame open. A byte inside a frame past its data size, or a data size of 1 with no room for
    // two status bytes, gives no answer.
    const Row rows[] = {
        {"a packet", syncTaken, {{0x08, 0, 0}}, false},
        {"a refusal", dataRefused, {{0x03, 1, 0x07}}, false},
        {"packets back to back",
         Concat({syncTaken, syncTaken, dataRefused}),
         {{0x08, 0, 0}, {0x08, 0, 0}, {0x03, 1, 0x07}},
         false},
        {"four status bytes", beginRefused4, {{0x02, 1, 0x06}}, false},
        {"a SLIP frame with escapes", beginFrame, {{0x02, 1, 0x06}}, false},
        {"frames back to back",
         Concat({syncFrame, dataFrame}),
         {{0x08, 0, 0}, {0x03, 1, 0x07}},
         false},
        {"frames sharing an end byte",
         Concat({syncFrame, Bytes(dataFrame.begin() + 1, dataFrame.end())}),
         {{0x08, 0, 0}, {0x03, 1, 0x07}},
         false},
        {"a stray byte ahead of a packet", Concat({{0x00}, dataRefused}), {{0x03, 1, 0x07}}, false},
        {"a stray byte ahead of a frame", Concat({{0x00}, beginFrame}), {{0x02, 1, 0x06}}, false},
        {"boot text ahead of a frame", Concat({bootText, dataFrame}), {{0x03, 1, 0x07}}, false},
        {"boot text ahead of a packet", Concat({bootText, dataRefused}), {{0x03, 1, 0x07}}, false},
        {"a broken escape passed over", Concat({badEscape, syncFrame}), {{0x08, 0, 0}}, false},
        {"a frame left open",
         Concat({syncFrame, Bytes(dataFrame.begin(), dataFrame.end() - 1)}),
         {{0x08, 0, 0}},
         true},
        {"a request is no answer", request, {}, true},
        {"a frame with bytes past its data size",
         esp_test::Slip(Concat({syncTaken, {0x00}})),
         {},
         false},
        {"a packet short of its data size",
         Bytes(syncTaken.begin(), syncTaken.end() - 1),
         {},
         true},
        {"data without status bytes", {0x01, 0x08, 0x01, 0x00, 0, 0, 0, 0, 0x00}, {}, true},
        {"a reader's own bytes", {0x5A}, {}, false},
        {"nothing", {}, {}, false},
        {"end bytes only", {0xC0, 0xC0, 0xC0}, {}, false},
    };
    // Read whole, the row must give its answers and its pending flag.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Read whole = ReadPieces({row.bytes});
        EXPECT_EQ(whole.found, row.found);
        EXPECT_EQ(whole.pending, row.pending);
        // Cut in two at every place, and a byte a piece: the same answers.
        for (std::size_t cut = 1; cut < row.bytes.size(); ++cut) {
            // The cut runs from 1 to size minus 1, so both pieces hold bytes, and each cut must
            // give the same answers and pending flag as the whole.
            SCOPED_TRACE("cut after " + std::to_string(cut));
            const Read two = ReadPieces({Bytes(row.bytes.begin(), row.bytes.begin() + cut),
                                         Bytes(row.bytes.begin() + cut, row.bytes.end())});
            EXPECT_EQ(two.found, row.found);
            EXPECT_EQ(two.pending, row.pending);
        }
        std::vector<Bytes> bytewise;
        // One piece per byte; here only the answers are compared, not Pending.
        for (const std::uint8_t b : row.bytes) bytewise.push_back({b});
        EXPECT_EQ(ReadPieces(bytewise).found, row.found);
    }
}

TEST(EspBootAnswers, AnAnswerIsTakenOnceItsEndComes) {
    // The 0xC0 in the value is escaped, so byte 5 of the frame is the escape byte DB, as the next
    // line asserts, and the first six bytes end right on it.
    const Bytes refusal = esp_test::Slip({0x01, 0x03, 0x02, 0x00, 0xC0, 0, 0, 0, 0x01, 0x07});
    ASSERT_EQ(refusal[5], 0xDB);
    EspBootAnswerStream stream;
    stream.Append(Bytes(refusal.begin(), refusal.begin() + 6));
    EXPECT_FALSE(stream.Next()) << "cut right after the escape byte";
    EXPECT_TRUE(stream.Pending());
    stream.Append(Bytes(refusal.begin() + 6, refusal.end()));
    const std::optional<EspBootAnswer> answer = stream.Next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (EspBootAnswer{0x03, 1, 0x07}));
    EXPECT_FALSE(stream.Pending()) << "its end byte may open the next frame";
    // A stray 00, then C0 01 starting an answer that has not ended: Next gives none and Pending
    // stays true until Clear drops the bytes.
    stream.Append(Bytes{0x00, 0xC0, 0x01});
    EXPECT_FALSE(stream.Next());
    EXPECT_TRUE(stream.Pending());
    stream.Clear();
    EXPECT_FALSE(stream.Pending());
}

}  // namespace
