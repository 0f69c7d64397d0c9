#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "esp_bench.h"
#include "korvicard/KorviCardDriver.h"
#include "support/esp_boot_packets.h"

// What the boot loader answers decides each flashing step, however the reader hands its
// answer on: a refusal fails the step whether the reader turns it into a failure of its own
// or relays it with status 0, as the packet or as the SLIP frame the loader sent, behind
// other bytes of the module's line, cut across two replies anywhere in it, or a request late;
// the ROM's several SYNC answers come in one reply.

namespace {

using esp_api_test::Bytes;
using Relay = sim::EspIspCommands::LoaderRelay;
using Loader = sim::EspBootLoader;

constexpr int kRefused = 19;  // LCEC_SEND_COMMAND

// The loader's answers carry the value 00DBC000 (its flashing operations' value means
// nothing): a block refused with error 07 is the packet
//     01 03 02 00 | 00 C0 DB 00 | 01 07
// (response, FLASH_DATA, data size 2, value, status 1, error 07), and its SLIP frame:
constexpr std::uint32_t kLoaderValue = 0x00DBC000;
const Bytes kRefusalPacket = {0x01, 0x03, 0x02, 0x00, 0x00, 0xC0, 0xDB, 0x00, 0x01, 0x07};
const Bytes kRefusalFrame = {0xC0, 0x01, 0x03, 0x02, 0x00, 0x00, 0xDB,
                             0xDC, 0xDB, 0xDD, 0x00, 0x01, 0x07, 0xC0};

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The relay's cut that keeps the first `kept` bytes of an answer of `answer` bytes in the reply.
std::size_t Holding(std::size_t kept, const Bytes& answer) { return answer.size() - kept; }

struct Habit {
    const char* name;
    Relay relay;
    bool answerRelayed;
};

const Relay::Form kSlip = Relay::Form::kSlipFrames;
const Relay::Form kPacket = Relay::Form::kPackets;

// Each answer in the reply to the request it answers, or in a further reply 30 ms after it.
const Habit kHabits[] = {
    {"own habit: a refusal fails the reply", {}, true},
    {"packets, a refusal with status 0", {.refusalFailsReply = false}, true},
    {"SLIP frames, a refusal with status 0", {.form = kSlip, .refusalFailsReply = false}, true},
    {"no answer relayed", {.form = Relay::Form::kNothing, .refusalFailsReply = false}, false},
    {"packets, a 00 byte ahead", {.refusalFailsReply = false, .ahead = {0x00}}, true},
    {"SLIP frames, a 00 byte ahead",
     {.form = kSlip, .refusalFailsReply = false, .ahead = {0x00}},
     true},
    {"SLIP frames, the ROM's boot text ahead",
     {.form = kSlip,
      .refusalFailsReply = false,
      .ahead = Text("\r\nboot mode:(1,7)\r\nwaiting for download\r\n")},
     true},
    {"SLIP frames cut in the middle",
     {.form = kSlip, .refusalFailsReply = false, .heldBack = Holding(5, kRefusalFrame)},
     true},
    {"SLIP frames cut right after the DB of DB DC",
     {.form = kSlip, .refusalFailsReply = false, .heldBack = Holding(7, kRefusalFrame)},
     true},
    {"SLIP frames cut right after the DB of DB DD",
     {.form = kSlip, .refusalFailsReply = false, .heldBack = Holding(9, kRefusalFrame)},
     true},
    {"SLIP frames cut just before the closing C0",
     {.form = kSlip, .refusalFailsReply = false, .heldBack = Holding(13, kRefusalFrame)},
     true},
    {"packets cut in the middle",
     {.form = kPacket, .refusalFailsReply = false, .heldBack = Holding(5, kRefusalPacket)},
     true},
};

// The answer, or its end, in the reply to the next request relayed to the loader: the reader
// answered before the loader's bytes came.
const Habit kLateHabits[] = {
    {"SLIP frames a request late",
     {.form = kSlip, .refusalFailsReply = false, .heldBack = 1000, .heldForNextRequest = true},
     true},
    {"packets a request late",
     {.form = kPacket, .refusalFailsReply = false, .heldBack = 1000, .heldForNextRequest = true},
     true},
    {"SLIP frames cut right after the DB, the rest a request late",
     {.form = kSlip,
      .refusalFailsReply = false,
      .heldBack = Holding(7, kRefusalFrame),
      .heldForNextRequest = true},
     true},
    {"packets cut, the rest a request late",
     {.form = kPacket,
      .refusalFailsReply = false,
      .heldBack = Holding(5, kRefusalPacket),
      .heldForNextRequest = true},
     true},
};

// A reader of that habit whose boot loader answers SYNC 8 times, as the ROM loader does, and
// which sends FLASH_END before it takes the module out of its boot loader.
class HabitReader : public esp_api_test::EspReader {
  public:
    explicit HabitReader(const Habit& habit) {
        Relay relay = habit.relay;
        relay.flashEndOnLeave = true;
        isp.SetRelay(relay);
        module.bootLoader().SetSyncAnswers(8);
        module.bootLoader().SetResponseValue(kLoaderValue);
    }
    Loader& loader() { return module.bootLoader(); }
    // FLASH_DATA packets the reader passed on.
    std::size_t BlocksSent() const {
        Bytes joined;
        for (const Bytes& piece : Payloads(18))
            joined.insert(joined.end(), piece.begin(), piece.end());
        return esp_test::Unslip(joined).size();
    }
};

class EspLoaderAnswers : public ::testing::Test {
  public:
    // The habits' cuts fall where their names say.
    void SetUp() override {
        ASSERT_EQ(esp_test::Slip(kRefusalPacket), kRefusalFrame);
        ASSERT_EQ(Bytes(kRefusalFrame.begin() + 6, kRefusalFrame.begin() + 10),
                  (Bytes{0xDB, 0xDC, 0xDB, 0xDD}));
    }

    esp_api_test::TempFolder folder;
    const Bytes image = esp_api_test::Image(3 * 1024);
    const std::string path = folder.Write("firmware.bin", image);
};

TEST_F(EspLoaderAnswers, EveryHabitFlashesAGoodImage) {
    std::vector<Habit> habits(std::begin(kHabits), std::end(kHabits));
    habits.insert(habits.end(), std::begin(kLateHabits), std::end(kLateHabits));
    for (const Habit& habit : habits) {
        SCOPED_TRACE(habit.name);
        HabitReader reader(habit);
        ASSERT_EQ(KorviCardSendEspEnterIspCommand(reader.handle), 1);
        ASSERT_EQ(KorviCardSendEspIspBeginCommand(reader.handle), 1);
        EXPECT_EQ(KorviCardWriteEspFile2Flash(reader.handle, path.c_str(), 0x10000, nullptr), 1);
        EXPECT_EQ(KorviCardSendEspIspEndCommand(reader.handle), 1);
        EXPECT_EQ(KorviCardGetErrorCode(reader.handle), 0);
        EXPECT_EQ(reader.loader().blocksWritten(), 3u);
        const auto flash = reader.loader().flash();
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin() + 0x10000));
        EXPECT_FALSE(reader.module.inBootLoader());
    }
}

TEST_F(EspLoaderAnswers, ARefusedPacketFailsItsStep) {
    struct Refusal {
        const char* name;
        std::uint8_t operation;
        std::uint8_t error;
        std::size_t after;  // packets of the operation taken first
        bool syncFirst;
        std::function<int(int handle, const std::string& path)> call;
        std::size_t blocksSentWhenRefused;
    };
    const auto sync = [](int h, const std::string&) { return KorviCardSendEspIspBeginCommand(h); };
    const auto write = [](int h, const std::string& p) {
        return KorviCardWriteEspFile2Flash(h, p.c_str(), 0, nullptr);
    };
    const auto end = [](int h, const std::string&) { return KorviCardSendEspIspEndCommand(h); };
    const Refusal refusals[] = {
        {"SYNC", Loader::kOpSync, 0x05, 0, false, sync, 0},
        {"FLASH_BEGIN", Loader::kOpFlashBegin, 0x06, 0, true, write, 0},
        {"FLASH_DATA of block 1, bad checksum", Loader::kOpFlashData, 0x07, 1, true, write, 2},
        {"FLASH_END", Loader::kOpFlashEnd, 0x06, 0, true, end, 0},
    };
    for (const Habit& habit : kHabits) {
        for (const Refusal& refusal : refusals) {
            SCOPED_TRACE(std::string(habit.name) + ", " + refusal.name);
            HabitReader reader(habit);
            ASSERT_EQ(KorviCardSendEspEnterIspCommand(reader.handle), 1);
            if (refusal.syncFirst) {
                ASSERT_EQ(KorviCardSendEspIspBeginCommand(reader.handle), 1);
            }
            reader.reader.ClearRequests();
            reader.loader().RefuseNext(refusal.operation, refusal.error, refusal.after);
            const int result = refusal.call(reader.handle, path);
            ASSERT_FALSE(reader.loader().refusals().empty());
            EXPECT_EQ(reader.loader().refusals().front(), refusal.error);
            if (!habit.answerRelayed) {
                EXPECT_EQ(result, 1) << "no answer: the reader's result";
                continue;
            }
            EXPECT_EQ(result, 0);
            EXPECT_EQ(reader.loader().refusals().size(), 1u) << "nothing sent after the refusal";
            EXPECT_EQ(KorviCardGetErrorCode(reader.handle), kRefused);
            EXPECT_EQ(reader.BlocksSent(), refusal.blocksSentWhenRefused);
        }
    }
}

TEST_F(EspLoaderAnswers, ARefusalRelayedALateFailsTheStepThatFindsIt) {
    struct Refusal {
        const char* name;
        std::uint8_t operation;
        std::size_t after;  // packets of the operation taken first
        bool foundByTheFlashing;
        std::uint32_t blocksWritten;
    };
    const Refusal refusals[] = {
        {"FLASH_BEGIN: found with block 0", Loader::kOpFlashBegin, 0, true, 0},
        {"block 1: found with block 2", Loader::kOpFlashData, 1, true, 1},
        {"the last block: found when the reader leaves the loader", Loader::kOpFlashData, 2, false,
         2},
    };
    for (const Habit& habit : kLateHabits) {
        for (const Refusal& refusal : refusals) {
            SCOPED_TRACE(std::string(habit.name) + ", " + refusal.name);
            HabitReader reader(habit);
            ASSERT_EQ(KorviCardSendEspEnterIspCommand(reader.handle), 1);
            ASSERT_EQ(KorviCardSendEspIspBeginCommand(reader.handle), 1);
            reader.loader().RefuseNext(refusal.operation, 0x07, refusal.after);
            const int written =
                KorviCardWriteEspFile2Flash(reader.handle, path.c_str(), 0, nullptr);
            if (refusal.foundByTheFlashing) {
                EXPECT_EQ(written, 0);
                EXPECT_EQ(KorviCardGetErrorCode(reader.handle), kRefused);
            } else {
                EXPECT_EQ(written, 1) << "the last block's answer has not come";
                EXPECT_EQ(KorviCardSendEspIspEndCommand(reader.handle), 0);
                EXPECT_EQ(KorviCardGetErrorCode(reader.handle), kRefused);
            }
            EXPECT_EQ(reader.loader().refusals(), Bytes{0x07})
                << "no whole packet sent past the refusal";
            EXPECT_EQ(reader.loader().blocksWritten(), refusal.blocksWritten);
        }
    }
}

TEST_F(EspLoaderAnswers, FlashBeginWaitsForTheEraseOfItsSize) {
    // The open time-out is 0: FLASH_BEGIN waits 30 ms per 1000 bytes, at least 4000 ms.
    struct Case {
        const char* what;
        std::size_t size;
        int eraseMsPerMiB;
        int result;
        int minMs;  // the flashing takes at least, and less than:
        int maxMs;
    };
    const Case cases[] = {
        {"256 KiB erased in 4.5 s: the wait is 7865 ms", 256 * 1024, 18000, 1, 4500, 7000},
        {"200,000 bytes erased in 8 s: the wait of 6000 ms ends first", 200000, 41943, 0, 5900,
         7500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes big = esp_api_test::Image(c.size);
        const std::string file = folder.Write("big.bin", big);
        esp_api_test::EspReader reader;
        reader.module.bootLoader().SetEraseTime(c.eraseMsPerMiB);
        ASSERT_EQ(KorviCardSendEspEnterIspCommand(reader.handle), 1);
        ASSERT_EQ(KorviCardSendEspIspBeginCommand(reader.handle), 1);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(KorviCardWriteEspFile2Flash(reader.handle, file.c_str(), 0, nullptr), c.result);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, std::chrono::milliseconds(c.minMs));
        EXPECT_LT(took, std::chrono::milliseconds(c.maxMs));
        if (c.result == 1) {
            const auto flash = reader.module.bootLoader().flash();
            EXPECT_TRUE(std::equal(big.begin(), big.end(), flash.begin()));
        } else {
            EXPECT_EQ(KorviCardGetErrorCode(reader.handle), 3);
            EXPECT_TRUE(reader.Payloads(18).empty()) << "no block after an unanswered erase";
        }
    }
}

}  // namespace
