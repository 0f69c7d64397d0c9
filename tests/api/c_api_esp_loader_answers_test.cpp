#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "esp_bench.h"
#include "korvicard/KorviCardDriver.h"
#include "support/esp_boot_packets.h"

// What the boot loader answers decides each flashing step, however the reader hands its
// answer on: a refusal fails the step whether the reader turns it into a failure of its own
// or relays it with status 0, as the packet or as the SLIP frame the loader sent; the ROM's
// several SYNC answers come in one reply.

namespace {

using esp_api_test::Bytes;
using Relay = sim::EspIspCommands::LoaderRelay;
using Loader = sim::EspBootLoader;

constexpr int kRefused = 19;  // LCEC_SEND_COMMAND

struct Habit {
    const char* name;
    Relay relay;
    bool answerRelayed;
};

const Habit kHabits[] = {
    {"own habit: a refusal fails the reply", {}, true},
    {"packets, a refusal with status 0", {.refusalFailsReply = false}, true},
    {"SLIP frames, a refusal with status 0",
     {.form = Relay::Form::kSlipFrames, .refusalFailsReply = false},
     true},
    {"no answer relayed", {.form = Relay::Form::kNothing, .refusalFailsReply = false}, false},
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
    esp_api_test::TempFolder folder;
    const Bytes image = esp_api_test::Image(3 * 1024);
    const std::string path = folder.Write("firmware.bin", image);
};

TEST_F(EspLoaderAnswers, EveryHabitFlashesAGoodImage) {
    for (const Habit& habit : kHabits) {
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
