#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_test_support.h"
#include "core/protocol/error_codes.h"
#include "korvicard/KorviCardDriver.h"
#include "sim/commands/module_relay.h"
#include "support/m100_frames.h"

// The M100 inventory and multiple-inventory poll against readers that hand the module's
// frames on in different cuts: one frame a reply, several frames in one reply, or the
// module's bytes as they come, a frame cut across two replies. The frames are laid out from
// the module's frame format; the same tags are found whatever the cut.

namespace {

using Bytes = std::vector<std::uint8_t>;
using m100_test::Concat;
using m100_test::Frame;

constexpr std::uint8_t kModuleCommand = 30;

struct Tag {
    std::uint8_t rssi;
    std::uint16_t pc;
    Bytes epc;
};

// A tag notice: BB 02 22, PL, RSSI, PC, EPC, CRC (2), checksum, 7E.
Bytes Notice(const Tag& tag) {
    return Frame(0x02, 0x22,
                 Concat({{tag.rssi, static_cast<std::uint8_t>(tag.pc >> 8),
                          static_cast<std::uint8_t>(tag.pc)},
                         tag.epc,
                         {0x5A, 0xA5}}));
}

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

struct Habit {
    const char* name;
    sim::ModuleRelay relay;
};

const Habit kHabits[] = {
    {"one frame a reply", {1, 0}},
    {"two frames a reply", {2, 0}},
    {"all frames in one reply", {0, 0}},
    {"each notice cut in two", {1, 12}},
    {"pieces of 5 bytes", {1, 5}},
    {"pieces of 1 byte", {1, 1}},
    {"pieces of 40 bytes, across frame ends", {1, 40}},
};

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
    RelayingReader(const std::vector<Bytes>& frames, const sim::ModuleRelay& relay) {
        open.reader.SetHandler(kModuleCommand, [frames, relay](const sim::Request&) {
            return sim::RelayReply(frames, relay);
        });
    }
    int Handle() const { return open.handle; }
    int ErrorCode() const { return KorviCardGetErrorCode(open.handle); }
    void ExpectTable(const std::vector<Tag>& tags) const {
        for (std::size_t i = 0; i < tags.size(); ++i) {
            SCOPED_TRACE(i);
            M100UhfInventoryStruct record{};
            ASSERT_EQ(KorviCardM100UhfGetInventoryStruct(Handle(), static_cast<int>(i), &record),
                      1);
            EXPECT_EQ(Bytes(record.arrEpc, record.arrEpc + record.ucEpcLength), tags[i].epc);
            EXPECT_EQ(record.ucRssi, tags[i].rssi);
            EXPECT_EQ(record.usPc, tags[i].pc);
        }
    }

  private:
    api_test::CallbackReader open;
};

TEST(UhfRelay, InventoryFindsTheSameTagsWhateverTheCut) {
    ASSERT_EQ(Notice(kThreeTags[0]).size(), 24u);
    std::vector<Tag> fiftyFive;
    for (std::uint8_t i = 0; i < 55; ++i) fiftyFive.push_back({i, 0x3000, Epc(i, 12)});
    struct Round {
        const char* name;
        const std::vector<Tag>& tags;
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
            int count = -1;
            ASSERT_EQ(KorviCardM100UhfInventory(reader.Handle(), &count), 1);
            EXPECT_EQ(count, static_cast<int>(round.stored));
            EXPECT_EQ(reader.ErrorCode(), LCEC_OK);
            reader.ExpectTable(
                std::vector<Tag>(round.tags.begin(),
                                 round.tags.begin() + static_cast<std::ptrdiff_t>(round.stored)));
        }
    }
}

TEST(UhfRelay, InventoryFailuresWhateverTheCut) {
    const Bytes noTag = {0xBB, 0x01, 0xFF, 0x00, 0x01, 0x15, 0x16, 0x7E};
    const Bytes notice = Notice(kThreeTags[0]);
    Bytes badSum = Notice(kThreeTags[2]);
    badSum[badSum.size() - 2] ^= 0x01;
    struct Row {
        const char* name;
        std::vector<Bytes> frames;
        int result;
        int count;
        int code;
    };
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
            EXPECT_EQ(KorviCardM100UhfInventory(reader.Handle(), &count), row.result);
            EXPECT_EQ(count, row.count);
            EXPECT_EQ(reader.ErrorCode(), row.code);
        }
    }
}

TEST(UhfRelay, MultipleInventoryPollTakesTheFirstNoticeWhateverTheCut) {
    for (const Habit& habit : kHabits) {
        SCOPED_TRACE(habit.name);
        unsigned char rssi = 0, epc[64] = {};
        unsigned short pc = 0;
        int length = 0;
        RelayingReader reader(NoticesOf({kThreeTags[1], kThreeTags[0]}), habit.relay);
        ASSERT_EQ(KorviCardM100UhfReadMulti(reader.Handle(), &rssi, &pc, epc, 64, &length), 1);
        EXPECT_EQ(rssi, kThreeTags[1].rssi);
        EXPECT_EQ(pc, kThreeTags[1].pc);
        EXPECT_EQ(Bytes(epc, epc + length), kThreeTags[1].epc);
        EXPECT_EQ(reader.ErrorCode(), LCEC_OK);

        RelayingReader noTag({{0xBB, 0x01, 0xFF, 0x00, 0x01, 0x15, 0x16, 0x7E}}, habit.relay);
        EXPECT_EQ(KorviCardM100UhfReadMulti(noTag.Handle(), &rssi, &pc, epc, 64, &length), 0);
        EXPECT_EQ(noTag.ErrorCode(), LCEC_M100_INVENTORY_FAIL);
    }
}

}  // namespace
