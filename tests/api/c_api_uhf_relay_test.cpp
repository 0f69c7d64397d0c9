/*
 * Drives the M100 UHF exports through a callback reader whose handler for command 30 returns
 * module frames as sim::RelayReply cuts them under each relay habit. A RelayingReader owns one
 * CallbackReader per case and keeps its own copy of the frames, so no unread bytes carry over
 * between cases. The inventory tests feed tag notices built by Notice and check the returned
 * count, the error code and the stored table. The command tests pair each export with its module
 * answer in Command and put tag notices or stray bytes ahead of it through Then. They expect
 * success, or failure with LCEC_UNKNOWN when the module's error frame comes last.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api_test_support.h"
#include "core/protocol/error_codes.h"
#include "korvicard/KorviCardDriver.h"
#include "sim/commands/module_relay.h"
#include "support/m100_frames.h"

// The M100 commands against readers that hand the module's frames on in different cuts: one
// frame a reply, several frames in one reply, the module's bytes as they come (a frame cut
// across two replies), or an empty reply first and the frames later. The frames are laid out
// from the module's frame format; the inventories find the same tags whatever the cut, and
// every other command finds its own answer, or the module's error, behind tag notices and
// stray bytes.

namespace {

using Bytes = std::vector<std::uint8_t>;
using m100_test::Concat;
using m100_test::Frame;

// The reader command whose handler carries the module's frames; every frame relayed in these tests
// goes out as its reply.
constexpr std::uint8_t kModuleCommand = 30;

// What one notice carries for a tag: the RSSI byte, the PC sent high byte first, and the EPC
// bytes.
struct Tag {
    std::uint8_t rssi;
    std::uint16_t pc;
    Bytes epc;
};

// A tag notice: BB 02 22, PL, RSSI, PC, EPC, CRC (2), checksum, 7E.
Bytes Notice(const Tag& tag) {
    // The payload is 3 + EPC + 2 bytes, so a 12-byte EPC gives 17, and Frame's seven framing bytes
    // make 24. The trailing 5A A5 fills the CRC place with fixed bytes.
    return Frame(0x02, 0x22,
                 Concat({{tag.rssi, static_cast<std::uint8_t>(tag.pc >> 8),
                          static_cast<std::uint8_t>(tag.pc)},
                         tag.epc,
                         {0x5A, 0xA5}}));
}

// Consecutive byte values from first, wrapping past 0xFF through the uint8 cast; Epc(0x10, 12)
// gives 10, 11 … 1B.
Bytes Epc(std::uint8_t first, std::size_t length) {
    Bytes epc(length);
    for (std::size_t i = 0; i < length; ++i) epc[i] = static_cast<std::uint8_t>(first + i);
    return epc;
}

// Tags whose notices are 19, 27 and 23 bytes long; one EPC holds the header and end bytes.
const std::vector<Tag> kThreeTags = {
    {0xC8, 0x3000, Epc(0x10, 12)},
    {0xBF,
     0x4000,
     {0xBB, 0x7E, 0xBB, 0x00, 0x01, 0x7E, 0xBB, 0x02, 0x22, 0x00, 0x11, 0x42, 0x7E, 0xBB, 0x02,
      0x22}},
    {0xD2, 0x2000, Epc(0xA0, 8)},
};

// Pairs a label for SCOPED_TRACE with the relay settings RelayReply applies to a case's frames.
struct Habit {
    const char* name;
    sim::ModuleRelay relay;
};

// Every test loops over all of these, so each case runs once per cut. The last entry uses
// designated fields because it sets more than the first two values.
const Habit kHabits[] = {
    {"one frame a reply", {1, 0}},
    {"two frames a reply", {2, 0}},
    {"all frames in one reply", {0, 0}},
    {"each notice cut in two", {1, 12}},
    {"pieces of 5 bytes", {1, 5}},
    {"pieces of 1 byte", {1, 1}},
    {"pieces of 40 bytes, across frame ends", {1, 40}},
    {"an empty reply first, the frames 30 ms apart after it",
     {.framesPerReply = 1, .gapMs = 30, .firstReplyEmpty = true}},
};

// One notice per tag, kept in the tags' order, which the tests expect to find again in the table.
std::vector<Bytes> NoticesOf(const std::vector<Tag>& tags) {
    std::vector<Bytes> frames;
    for (const Tag& tag : tags) frames.push_back(Notice(tag));
    return frames;
}

// A reader on the callback route that answers command 30 with these module frames, relayed
// as the habit says. Each case has a reader of its own: frames a call leaves unread (the
// tags past the fiftieth, the notices after the first poll) are not the next case's.
class RelayingReader {
  public:
    // frames and relay are captured by copy: callers pass temporaries such as NoticesOf's result,
    // and the handler runs later, during the export call.
    RelayingReader(const std::vector<Bytes>& frames, const sim::ModuleRelay& relay) {
        open.reader.SetHandler(kModuleCommand, [frames, relay](const sim::Request&) {
            return sim::RelayReply(frames, relay);
        });
    }
    int Handle() const { return open.handle; }
    // Reads the error the driver recorded for this handle, so it is only meaningful after the
    // export under test.
    int ErrorCode() const { return KorviCardGetErrorCode(open.handle); }
    // Checks table entries 0 to tags.size() - 1 in order; the ASSERT stops a case at the first
    // index the driver does not return.
    void ExpectTable(const std::vector<Tag>& tags) const {
        for (std::size_t i = 0; i < tags.size(); ++i) {
            SCOPED_TRACE(i);
            M100UhfInventoryStruct record{};
            ASSERT_EQ(KorviCardM100UhfGetInventoryStruct(Handle(), static_cast<int>(i), &record),
                      1);
            // Only the first ucEpcLength bytes of arrEpc count, so a wrong length shows up as
            // unequal vectors.
            EXPECT_EQ(Bytes(record.arrEpc, record.arrEpc + record.ucEpcLength), tags[i].epc);
            EXPECT_EQ(record.ucRssi, tags[i].rssi);
            EXPECT_EQ(record.usPc, tags[i].pc);
        }
    }

  private:
    api_test::CallbackReader open;
};

TEST(UhfRelay, InventoryFindsTheSameTagsWhateverTheCut) {
    // Guards the frame arithmetic the habits rely on: a notice with a 12-byte EPC is 24 bytes, so
    // pieces of 12 split it exactly in two and pieces of 40 end inside the second notice.
    ASSERT_EQ(Notice(kThreeTags[0]).size(), 24u);
    std::vector<Tag> fiftyFive;
    // Tag i has RSSI i and an EPC counting up from i, so each of the 55 entries differs.
    for (std::uint8_t i = 0; i < 55; ++i) fiftyFive.push_back({i, 0x3000, Epc(i, 12)});
    struct Round {
        const char* name;
        const std::vector<Tag>& tags;
        // How many of the tags the table must hold: all three, or only the first 50 of 55.
        std::size_t stored;
    };
    const Round rounds[] = {
        {"three tags", kThreeTags, 3},
        {"55 tags: the first 50 stored", fiftyFive, 50},
    };
    for (const Habit& habit : kHabits) {
        for (const Round& round : rounds) {
            SCOPED_TRACE(std::string(habit.name) + ", " + round.name);
            RelayingReader reader(NoticesOf(round.tags), habit.relay);
            // Starts at -1 so an export that never writes count fails the check.
            int count = -1;
            ASSERT_EQ(KorviCardM100UhfInventory(reader.Handle(), &count), 1);
            EXPECT_EQ(count, static_cast<int>(round.stored));
            EXPECT_EQ(reader.ErrorCode(), LCEC_OK);
            // Only the first stored tags are expected, in the order sent; the last five of 55
            // never reach the table.
            reader.ExpectTable(
                std::vector<Tag>(round.tags.begin(),
                                 round.tags.begin() + static_cast<std::ptrdiff_t>(round.stored)));
        }
    }
}

TEST(UhfRelay, InventoryFailuresWhateverTheCut) {
    // The module's error frame with parameter 0x15; its checksum 0x16 is the low byte of 01 + FF +
    // 00 + 01 + 15 = 0x116.
    const Bytes noTag = {0xBB, 0x01, 0xFF, 0x00, 0x01, 0x15, 0x16, 0x7E};
    const Bytes notice = Notice(kThreeTags[0]);
    Bytes badSum = Notice(kThreeTags[2]);
    // Flips the low bit of the checksum byte, the one just before the closing 7E, so only this
    // frame fails its check.
    badSum[badSum.size() - 2] ^= 0x01;
    struct Row {
        const char* name;
        std::vector<Bytes> frames;
        int result;
        int count;
        int code;
    };
    // A frame with a bad checksum is dropped while later notices still count, and the same notice
    // sent twice gives 2. Notices stored before the module's error are counted even though the
    // call returns 0. Cutting three bytes drops the last CRC byte, the checksum and the 7E, so the
    // parser waits for an end that never comes.
    const Row rows[] = {
        {"the module finds no tag", {noTag}, 0, 0, LCEC_M100_INVENTORY_FAIL},
        {"a tag, then the module's error", {notice, noTag}, 0, 1, LCEC_M100_INVENTORY_FAIL},
        {"a notice whose end never comes",
         {Bytes(notice.begin(), notice.end() - 3)},
         0,
         0,
         LCEC_RECV_TIME_OUT},
        {"a bad checksum between good notices", {notice, badSum, notice}, 1, 2, LCEC_OK},
        {"only a bad checksum", {badSum}, 0, 0, LCEC_RECV_CRC_FALSE},
        {"noise before a notice", {{0x00, 0x7E, 0x12}, notice}, 1, 1, LCEC_OK},
    };
    for (const Habit& habit : kHabits) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(habit.name) + ", " + row.name);
            RelayingReader reader(row.frames, habit.relay);
            int count = -1;
            // EXPECT rather than ASSERT, so count and error code are still checked when the result
            // is wrong.
            EXPECT_EQ(KorviCardM100UhfInventory(reader.Handle(), &count), row.result);
            EXPECT_EQ(count, row.count);
            EXPECT_EQ(reader.ErrorCode(), row.code);
        }
    }
}

TEST(UhfRelay, MultipleInventoryPollTakesTheFirstNoticeWhateverTheCut) {
    for (const Habit& habit : kHabits) {
        SCOPED_TRACE(habit.name);
        // epc holds 64 bytes and 64 is passed as its size, room for the 16-byte EPC of the second
        // tag.
        unsigned char rssi = 0, epc[64] = {};
        unsigned short pc = 0;
        int length = 0;
        // The first notice comes from the tag whose EPC holds BB and 7E bytes, so a header or end
        // byte inside a payload must neither start nor close a frame.
        RelayingReader reader(NoticesOf({kThreeTags[1], kThreeTags[0]}), habit.relay);
        ASSERT_EQ(KorviCardM100UhfReadMulti(reader.Handle(), &rssi, &pc, epc, 64, &length), 1);
        EXPECT_EQ(rssi, kThreeTags[1].rssi);
        EXPECT_EQ(pc, kThreeTags[1].pc);
        EXPECT_EQ(Bytes(epc, epc + length), kThreeTags[1].epc);
        EXPECT_EQ(reader.ErrorCode(), LCEC_OK);

        // The same module error frame as the inventory failure rows.
        RelayingReader noTag({{0xBB, 0x01, 0xFF, 0x00, 0x01, 0x15, 0x16, 0x7E}}, habit.relay);
        EXPECT_EQ(KorviCardM100UhfReadMulti(noTag.Handle(), &rssi, &pc, epc, 64, &length), 0);
        EXPECT_EQ(noTag.ErrorCode(), LCEC_M100_INVENTORY_FAIL);

        // A lone stray byte ahead of a notice must be skipped, not fail the poll.
        RelayingReader stray({{0x00}, Notice(kThreeTags[2])}, habit.relay);
        EXPECT_EQ(KorviCardM100UhfReadMulti(stray.Handle(), &rssi, &pc, epc, 64, &length), 1);
        EXPECT_EQ(Bytes(epc, epc + length), kThreeTags[2].epc);
    }
}

// The module's answers to the commands other than the inventories, from its frame format
// (16-bit values big-endian), and the export that reads each with what it must read.
struct Command {
    const char* name;
    Bytes answer;
    // Runs the export on handle and compares its return with result. With result 1 the lambdas
    // check decoded values; some also check that outputs keep their start values when result is 0.
    std::function<void(int handle, int result)> call;
};

// UL, PC 3000 (six EPC words), the EPC: ahead of the data in a tag-access answer.
Bytes AccessAnswer(const Bytes& data) { return Concat({{0x0E, 0x30, 0x00}, Epc(0x30, 12), data}); }

// A setter whose answer is the single parameter 00.
Command Setter(const char* name, std::uint8_t command, std::function<int(int)> call) {
    // Each setter's answer echoes its command byte with the one parameter 00; the wrapper only
    // compares the export's return.
    return {name, Frame(0x01, command, {0x00}),
            [call](int h, int result) { EXPECT_EQ(call(h), result); }};
}

// Built afresh on each call, so each test gets its own answers and lambdas.
std::vector<Command> Commands() {
    return {
        {"GetUhfFwVersion", Frame(0x01, 0x03, {0x01, 'V', '2', '.', '3'}),
         [](int h, int result) {
             // Starts as "untouched" so a failed call that still wrote into text is caught.
             char text[16] = "untouched";
             EXPECT_EQ(KorviCardGetUhfFwVersion(h, 1, text, sizeof text), result);
             EXPECT_STREQ(text, result == 1 ? "V2.3" : "untouched");
         }},
        {"GetPower", Frame(0x01, 0xB7, {0x08, 0xCA}),
         [](int h, int result) {
             unsigned short power = 0;
             EXPECT_EQ(KorviCardM100UhfGetPower(h, &power), result);
             // 08 CA read big-endian is 0x08CA = 2250.
             EXPECT_EQ(power, result == 1 ? 2250 : 0);
         }},
        {"GetRfChannel", Frame(0x01, 0xAA, {0x07}),
         [](int h, int result) {
             unsigned char channel = 0;
             EXPECT_EQ(KorviCardM100UhfGetRfChannel(h, &channel), result);
             EXPECT_EQ(channel, result == 1 ? 7 : 0);
         }},
        {"GetQueryParamter", Frame(0x01, 0x0D, {0x11, 0x20}),
         [](int h, int result) {
             unsigned short value = 0;
             EXPECT_EQ(KorviCardM100UhfGetQueryParamter(h, &value), result);
             EXPECT_EQ(value, result == 1 ? 0x1120 : 0);
         }},
        {"ReadModemParameter", Frame(0x01, 0xF1, {0x03, 0x06, 0x01, 0xB0}),
         [](int h, int result) {
             unsigned char mixer = 0, gain = 0;
             unsigned short threshold = 0;
             EXPECT_EQ(KorviCardM100UhfReadModemParameter(h, &mixer, &gain, &threshold), result);
             if (result == 1) {
                 EXPECT_EQ(mixer, 3);
                 EXPECT_EQ(gain, 6);
                 // The threshold is the last two answer bytes big-endian: 01 B0 gives 0x01B0.
                 EXPECT_EQ(threshold, 0x01B0);
             }
         }},
        {"ScanJammer", Frame(0x01, 0xF2, {0x00, 0x03, 0xDD, 0xB0, 0xC3, 0xD0}),
         [](int h, int result) {
             // start and end begin at 9 so a value taken from the answer shows. The answer 00 03
             // followed by four bytes must yield end 3 and those four values.
             unsigned char start = 9, end = 9, values[8] = {};
             int length = 8;
             EXPECT_EQ(KorviCardM100UhfScanJammer(h, &start, &end, values, &length), result);
             if (result == 1) {
                 EXPECT_EQ(end, 3);
                 EXPECT_EQ(Bytes(values, values + length), (Bytes{0xDD, 0xB0, 0xC3, 0xD0}));
             }
         }},
        {"ScanRssi", Frame(0x01, 0xF3, {0x00, 0x01, 0xC3, 0xD0}),
         [](int h, int result) {
             // For the answer 00 01 C3 D0, only the two bytes after the first two come back as
             // values.
             unsigned char start = 9, end = 9, values[8] = {};
             int length = 8;
             EXPECT_EQ(KorviCardM100UhfScanRssi(h, &start, &end, values, &length), result);
             if (result == 1) {
                 EXPECT_EQ(Bytes(values, values + length), (Bytes{0xC3, 0xD0}));
             }
         }},
        {"ReadData", Frame(0x01, 0x39, AccessAnswer({0xA1, 0xA2, 0xA3, 0xA4})),
         [](int h, int result) {
             // The answer carries 0x0E (14: two PC bytes plus twelve EPC bytes), the PC, the EPC
             // and then A1 to A4; only the four bytes after the EPC may come back in data.
             unsigned char data[8] = {};
             int length = 8;
             EXPECT_EQ(KorviCardM100UhfReadData(h, 0, 3, 0, 2, data, &length), result);
             if (result == 1) {
                 EXPECT_EQ(Bytes(data, data + length), (Bytes{0xA1, 0xA2, 0xA3, 0xA4}));
             }
         }},
        {"WriteData", Frame(0x01, 0x49, AccessAnswer({0x00})),
         [](int h, int result) {
             const unsigned char data[2] = {0xCA, 0xFE};
             int length = 2;
             EXPECT_EQ(KorviCardM100UhfWriteData(h, 0, 3, 0, 1, data, &length), result);
         }},
        {"LockUnLock", Frame(0x01, 0x82, AccessAnswer({0x00})),
         [](int h, int result) {
             const unsigned char lock[3] = {0x00, 0x0C, 0x08};
             EXPECT_EQ(KorviCardM100UhfLockUnLock(h, 0, lock, 3), result);
         }},
        {"Kill", Frame(0x01, 0x65, AccessAnswer({0x00})),
         [](int h, int result) { EXPECT_EQ(KorviCardM100UhfKill(h, 0x01020304), result); }},
        Setter("SetPower", 0xB6, [](int h) { return KorviCardM100UhfSetPower(h, 2000); }),
        Setter("SetRegion", 0x07, [](int h) { return KorviCardM100UhfSetRegion(h, 1); }),
        Setter("SetRfChannel", 0xAB, [](int h) { return KorviCardM100UhfSetRfChannel(h, 5); }),
        Setter("SetInventoryMode", 0x12,
               [](int h) { return KorviCardM100UhfSetInventoryMode(h, 1); }),
        Setter("SetModemParameter", 0xF0,
               [](int h) { return KorviCardM100UhfSetModemParameter(h, 3, 6, 0x01B0); }),
        Setter("SetSelectParameter", 0x0C,
               [](int h) {
                   const unsigned char mask[2] = {0x30, 0x31};
                   return KorviCardM100UhfSetSelectParameter(h, 0x01, 0x20, 0x10, 0, mask, 2);
               }),
        Setter("SetCW", 0xB0, [](int h) { return KorviCardM100UhfSetCW(h, 0xFF); }),
        Setter("SetQueryParamter", 0x0E,
               [](int h) { return KorviCardM100UhfSetQueryParamter(h, 0x1020); }),
        Setter("SetFHSS", 0xAD, [](int h) { return KorviCardM100UhfSetFHSS(h, 0xFF); }),
        Setter("StopMulti", 0x28, [](int h) { return KorviCardM100UhfStopMulti(h); }),
    };
}

// What the module sends ahead of a command's answer while a multiple inventory runs or has
// just run: tag notices, and a stray byte on its serial line.
struct Ahead {
    const char* name;
    std::vector<Bytes> frames;
};

// Covers no prefix, one and two notices, a stray byte, and both together; the second tag's notice
// brings its BB and 7E bytes ahead of the answer.
const Ahead kAhead[] = {
    {"nothing ahead", {}},
    {"a tag notice ahead", {Notice(kThreeTags[0])}},
    {"two tag notices ahead", {Notice(kThreeTags[1]), Notice(kThreeTags[2])}},
    {"a stray byte ahead", {{0x00}}},
    {"a stray byte and a notice ahead", {{0x00}, Notice(kThreeTags[0])}},
};

// Copies ahead's frames and appends last, so the answer or error is always the final frame
// relayed.
std::vector<Bytes> Then(const Ahead& ahead, const Bytes& last) {
    std::vector<Bytes> frames = ahead.frames;
    frames.push_back(last);
    return frames;
}

TEST(UhfRelay, EveryCommandFindsItsAnswerWhateverComesAheadAndWhateverTheCut) {
    for (const Command& command : Commands()) {
        for (const Habit& habit : kHabits) {
            for (const Ahead& ahead : kAhead) {
                SCOPED_TRACE(std::string(command.name) + ", " + habit.name + ", " + ahead.name);
                RelayingReader reader(Then(ahead, command.answer), habit.relay);
                // Every call here expects success, so each lambda also checks its decoded values.
                command.call(reader.Handle(), 1);
                EXPECT_EQ(reader.ErrorCode(), LCEC_OK);
            }
        }
    }
}

TEST(UhfRelay, TheModulesErrorFailsEveryCommandWhereverItComes) {
    // Same shape as the no-tag frame but with parameter 0x17, so its checksum 0x18 is the low byte
    // of 0x118. The assertion ties Frame's layout to these literal bytes.
    const Bytes error = {0xBB, 0x01, 0xFF, 0x00, 0x01, 0x17, 0x18, 0x7E};
    ASSERT_EQ(Frame(0x01, 0xFF, {0x17}), error);
    for (const Command& command : Commands()) {
        for (const Habit& habit : kHabits) {
            for (const Ahead& ahead : kAhead) {
                SCOPED_TRACE(std::string(command.name) + ", " + habit.name + ", " + ahead.name);
                RelayingReader reader(Then(ahead, error), habit.relay);
                command.call(reader.Handle(), 0);
                // This error frame, unlike the 0x15 one, maps to LCEC_UNKNOWN for every command.
                EXPECT_EQ(reader.ErrorCode(), LCEC_UNKNOWN);
            }
        }
    }
}

}  // namespace
