/*
 * Drives the simulated WiFi-module boot loader and its SLIP line decoder with byte streams built
 * by the test support packet builders, and checks what each one answers and what lands in flash.
 * SlipStream is tested alone with a four-byte packet limit. The BootLoader fixture feeds a whole
 * line, or cuts of it, to one loader, counting completed packets and collecting each response's
 * status and error. Most loader tests must SYNC first, because an unsynced loader answers nothing
 * but a SYNC; FLASH_DATA blocks follow a FLASH_BEGIN and must come in sequence.
 */
#include "sim/device/esp_boot_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "sim/device/slip_stream.h"
#include "support/esp_boot_packets.h"

// The WiFi module's boot loader as its UART sees it: SLIP lines cut anywhere, the
// boot-loader packets built from the wire format.

namespace {

using esp_test::Bytes;

// Takes the first stream by value so appending leaves the caller's copy alone; used to join
// several framed packets into one line.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each case feeds its chunks to a fresh stream, so escapes and frame ends can fall across feed
// boundaries. The cases fix the rules: bytes before the first 0xC0 are ignored, adjacent 0xC0
// yield no empty packet, an escape not followed by 0xDC or 0xDD drops its packet and counts it, a
// packet over the limit is dropped and counted, and an unfinished packet is neither returned nor
// counted.
TEST(SlipStream, PacketsFromFeedsCutAnywhere) {
    struct Case {
        const char* what;
        std::vector<Bytes> feeds;
        std::vector<Bytes> packets;
        std::size_t dropped;
    };
    const Case cases[] = {
        {"one feed", {{0xC0, 0x01, 0x02, 0xC0}}, {{0x01, 0x02}}, 0},
        {"C0 escape cut after DB",
         {{0xC0, 0x01, 0xDB}, {0xDC, 0x02, 0xC0}},
         {{0x01, 0xC0, 0x02}},
         0},
        {"DB escape cut after DB", {{0xC0, 0xDB}, {0xDD, 0xC0}}, {{0xDB}}, 0},
        {"escapes at both ends",
         {{0xC0, 0xDB, 0xDC, 0x05, 0xDB, 0xDD, 0xC0}},
         {{0xC0, 0x05, 0xDB}},
         0},
        {"noise before the first C0", {{0x55, 0x66, 0xC0, 0x01, 0xC0}}, {{0x01}}, 0},
        {"back-to-back C0", {{0xC0, 0xC0, 0x01, 0xC0, 0xC0, 0x02, 0xC0}}, {{0x01}, {0x02}}, 0},
        {"bad escape drops its packet", {{0xC0, 0xDB, 0x01, 0x09, 0xC0, 0x02, 0xC0}}, {{0x02}}, 1},
        {"bad escape on the closing C0", {{0xC0, 0xDB, 0xC0, 0x03, 0xC0}}, {{0x03}}, 1},
        {"packet past the limit", {{0xC0, 1, 2, 3, 4, 5, 0xC0, 0x06, 0xC0}}, {{0x06}}, 1},
        {"packet at the limit", {{0xC0, 1, 2, 3}, {0xDB, 0xDC, 0xC0}}, {{1, 2, 3, 0xC0}}, 0},
        {"unfinished packet", {{0xC0, 0x01, 0x02}}, {}, 0},
    };
    for (const Case& c : cases) {
        // The limit counts decoded bytes: the "at the limit" case puts five bytes on the wire
        // between its frame ends but decodes to four, so it is kept.
        sim::SlipStream line(4);
        std::vector<Bytes> packets;
        for (const Bytes& feed : c.feeds) {
            // Feed returns only the packets this chunk completed; a partial packet stays inside
            // the stream for the next call.
            for (Bytes& p : line.Feed(feed)) packets.push_back(std::move(p));
        }
        EXPECT_EQ(packets, c.packets) << c.what;
        EXPECT_EQ(line.DroppedPackets(), c.dropped) << c.what;
    }
}

class BootLoader : public ::testing::Test {
  public:
    // Bytes in, in cuts of `cut` bytes: the answers, as (status, error) pairs, and the
    // number of packets completed.
    std::vector<std::pair<int, int>> Send(const Bytes& line, std::size_t cut = 0) {
        // A cut of zero means the whole line in one call; with a cut of 7, a 20-byte line goes in
        // as 7, 7 and 6 bytes.
        if (cut == 0) cut = line.size();
        std::vector<std::pair<int, int>> answers;
        for (std::size_t at = 0; at < line.size(); at += cut) {
            const std::size_t n = std::min(cut, line.size() - at);
            const sim::EspBootLoader::Exchange ex = loader.Receive(std::span(line.data() + at, n));
            // Counts every packet the decoder completed, answered or not, so tests can tell an
            // ignored packet from one that was never framed.
            packets += ex.packets;
            for (const auto& r : ex.responses) answers.emplace_back(r.status, r.error);
        }
        return answers;
    }
    void Sync() { ASSERT_EQ(Send(esp_test::Slip(esp_test::SyncPacket())), (Answers{{0, 0}})); }

    using Answers = std::vector<std::pair<int, int>>;
    // Fresh for each test; RefusesPacketsItCannotTake replaces it by assignment for every case.
    sim::EspBootLoader loader;
    std::size_t packets = 0;
};

TEST_F(BootLoader, IgnoresEverythingUntilSyncedThenAnswersSync) {
    // Before SYNC, even a well-formed FLASH_BEGIN and a SYNC with its last byte altered get no
    // answer, yet both count as completed packets.
    EXPECT_TRUE(Send(esp_test::Slip(esp_test::FlashBeginPacket(16, 1, 1024, 0))).empty());
    Bytes wrongSync = esp_test::SyncPacket();
    wrongSync.back() = 0x54;
    EXPECT_TRUE(Send(esp_test::Slip(wrongSync)).empty());
    EXPECT_EQ(packets, 2u);
    EXPECT_FALSE(loader.synced());

    const sim::EspBootLoader::Exchange ex = loader.Receive(esp_test::Slip(esp_test::SyncPacket()));
    ASSERT_EQ(ex.responses.size(), 1u);
    // The single response is compared whole as the raw reply packet, before any SLIP framing.
    EXPECT_EQ(ex.responses[0].packet, (Bytes{0x01, 0x08, 0x02, 0x00, 0, 0, 0, 0, 0x00, 0x00}));
    EXPECT_TRUE(loader.synced());
    // Frame wraps a packet in 0xC0, escaping 0xC0 as DB DC and 0xDB as DB DD.
    EXPECT_EQ(sim::EspBootLoader::Frame(Bytes{0x01, 0xC0, 0xDB}),
              (Bytes{0xC0, 0x01, 0xDB, 0xDC, 0xDB, 0xDD, 0xC0}));
}

TEST_F(BootLoader, FlashesAnImageWhoseLastBlockIsShort) {
    Sync();
    Bytes image(1030);
    // The pattern i * 7 wraps modulo 256; bytes 0, 1023 and 1029 are then forced to SLIP special
    // values, so escapes fall on the first and last bytes of the blocks.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
    image[0] = 0xC0;
    image[1023] = 0xDB;
    image[1029] = 0xC0;
    const std::uint32_t offset = 0x3000;
    // 1030 bytes in two blocks of 1024 at 0x3000: the second block carries only 6 bytes, which the
    // loader must take as the short last block.
    Bytes line = esp_test::Slip(esp_test::FlashBeginPacket(1030, 2, 1024, offset));
    line = Cat(line, esp_test::Slip(
                         esp_test::FlashDataPacket(Bytes(image.begin(), image.begin() + 1024), 0)));
    line =
        Cat(line,
            esp_test::Slip(esp_test::FlashDataPacket(Bytes(image.begin() + 1024, image.end()), 1)));
    // Cuts of 7 bytes split escapes and frame ends alike.
    EXPECT_EQ(Send(line, 7), (Answers{{0, 0}, {0, 0}, {0, 0}}));
    EXPECT_EQ(loader.blocksWritten(), 2u);
    const auto flash = loader.flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin() + offset));
    // The bytes just after and just before the image keep 0xFF, so the write touched only the
    // image's range.
    EXPECT_EQ(flash[offset + 1030], 0xFF);
    EXPECT_EQ(flash[offset - 1], 0xFF);
    EXPECT_TRUE(loader.refusals().empty());
}

TEST_F(BootLoader, RefusesPacketsItCannotTake) {
    const Bytes block(16, 0x11);
    // Each copy below changes one byte of a valid packet; each case's name says which field the
    // change breaks, and the case gives the error expected.
    Bytes badChecksum = esp_test::FlashDataPacket(block, 0);
    badChecksum[4] ^= 0x01;
    Bytes checksumHighByte = esp_test::FlashDataPacket(block, 0);
    checksumHighByte[6] = 0x01;
    Bytes sizeMismatch = esp_test::FlashDataPacket(block, 0);
    sizeMismatch[8] = 15;
    Bytes headerSizeWrong = esp_test::FlashDataPacket(block, 0);
    headerSizeWrong[2] ^= 0x01;
    struct Case {
        const char* what;
        bool begin;  // FLASH_BEGIN of 2 x 16 bytes at 0x1000 first
        Bytes packet;
        int error;
    };
    const Case cases[] = {
        {"bad checksum", true, badChecksum, 0x07},
        {"checksum with a high byte", true, checksumHighByte, 0x07},
        {"data size field", true, sizeMismatch, 0x05},
        {"packet size field", true, headerSizeWrong, 0x05},
        {"out of sequence", true, esp_test::FlashDataPacket(block, 1), 0x06},
        {"block over the packet size", true, esp_test::FlashDataPacket(Bytes(17, 1), 0), 0x05},
        {"data without FLASH_BEGIN", false, esp_test::FlashDataPacket(block, 0), 0x06},
        {"erase past the flash", false,
         esp_test::FlashBeginPacket(0x2000, 2, 0x1000, sim::EspBootLoader::kFlashSize - 0x1000),
         0x06},
        {"FLASH_BEGIN of 12 bytes", false, esp_test::Request(0x02, Bytes(12, 0)), 0x05},
        {"unknown operation", false, esp_test::Request(0x77, {}), 0x05},
        {"response direction", false, {0x01, 0x08, 0, 0, 0, 0, 0, 0}, 0x05},
    };
    for (const Case& c : cases) {
        sim::EspBootLoader fresh;
        // Assigning a fresh loader clears sync, flash and refusal history between cases.
        loader = fresh;
        Sync();
        if (c.begin) {
            ASSERT_EQ(Send(esp_test::Slip(esp_test::FlashBeginPacket(32, 2, 16, 0x1000))),
                      (Answers{{0, 0}}));
        }
        EXPECT_EQ(Send(esp_test::Slip(c.packet)), (Answers{{1, c.error}})) << c.what;
        // A refused packet leaves the flash untouched and adds no written block.
        EXPECT_EQ(loader.blocksWritten(), 0u) << c.what;
        EXPECT_EQ(loader.flash()[0x1000], 0xFF) << c.what;
    }
}

TEST_F(BootLoader, BlockRefusedForItsChecksumCanBeSentAgain) {
    Sync();
    ASSERT_EQ(Send(esp_test::Slip(esp_test::FlashBeginPacket(16, 1, 16, 0))), (Answers{{0, 0}}));
    const Bytes block(16, 0xC0);
    Bytes bad = esp_test::FlashDataPacket(block, 0);
    bad.back() = 0xDB;  // the data changed on the way, the checksum did not
    EXPECT_EQ(Send(esp_test::Slip(bad)), (Answers{{1, 0x07}}));
    EXPECT_EQ(Send(esp_test::Slip(esp_test::FlashDataPacket(block, 0))), (Answers{{0, 0}}));
    // Index 15 is the block's last byte at offset 0, so the resent good block landed whole.
    EXPECT_EQ(loader.flash()[15], 0xC0);
    // The refusal history holds only the one checksum refusal; the accepted resend adds nothing.
    EXPECT_EQ(loader.refusals(), (Bytes{0x07}));
}

TEST_F(BootLoader, HungLoaderAnswersNothingAndActsOnNothing) {
    Sync();
    // One more answer is allowed: the FLASH_BEGIN is answered, then the data block gets no answer
    // and writes nothing, though packets still counts it (SYNC, FLASH_BEGIN and data make 3).
    loader.StopAnsweringAfter(1);
    ASSERT_EQ(Send(esp_test::Slip(esp_test::FlashBeginPacket(32, 2, 16, 0))), (Answers{{0, 0}}));
    EXPECT_TRUE(Send(esp_test::Slip(esp_test::FlashDataPacket(Bytes(16, 0x42), 0))).empty());
    EXPECT_EQ(loader.blocksWritten(), 0u);
    EXPECT_EQ(loader.flash()[0], 0xFF);
    EXPECT_EQ(packets, 3u);
}

TEST_F(BootLoader, AnswersSyncAndEraseAsSet) {
    // One SYNC now gets eight identical answers. Erase time scales with size: 18000 ms for 1 MiB,
    // so 256 KiB gives 18000 × 256 / 1024 = 4500. A zero size and a refused erase report 0 busy ms
    // but still get one response.
    loader.SetSyncAnswers(8);
    loader.SetEraseTime(18000);
    EXPECT_EQ(Send(esp_test::Slip(esp_test::SyncPacket())), Answers(8, {0, 0}));
    EXPECT_TRUE(loader.synced());
    struct Case {
        const char* what;
        std::uint32_t size;
        std::uint32_t offset;
        int busyMs;
    };
    const Case cases[] = {
        {"256 KiB", 256 * 1024, 0, 4500},
        {"1 MiB", 1024 * 1024, 0, 18000},
        {"nothing to erase", 0, 0, 0},
        {"refused: past the flash", 4096, sim::EspBootLoader::kFlashSize, 0},
    };
    for (const Case& c : cases) {
        const sim::EspBootLoader::Exchange ex =
            loader.Receive(esp_test::Slip(esp_test::FlashBeginPacket(c.size, 1, 1024, c.offset)));
        EXPECT_EQ(ex.responses.size(), 1u) << c.what;
        EXPECT_EQ(ex.busyMs, c.busyMs) << c.what;
    }
}

TEST_F(BootLoader, PlannedRefusalsLeaveTheirPacketUndone) {
    using Loader = sim::EspBootLoader;
    // A planned refusal answers status 1 with the given error and leaves the packet undone, so the
    // refused SYNC leaves the loader unsynced.
    loader.RefuseNext(Loader::kOpSync, 0x05);
    EXPECT_EQ(Send(esp_test::Slip(esp_test::SyncPacket())), (Answers{{1, 0x05}}));
    EXPECT_FALSE(loader.synced());
    Sync();

    // With the third argument 1, the first FLASH_DATA passes and the second is refused; the
    // refused block 1 is not written and may be sent again with the same sequence number.
    loader.RefuseNext(Loader::kOpFlashData, 0x07, 1);
    loader.RefuseNext(Loader::kOpFlashEnd, 0x06);
    ASSERT_EQ(Send(esp_test::Slip(esp_test::FlashBeginPacket(32, 2, 16, 0))), (Answers{{0, 0}}));
    const Bytes block(16, 0x42);
    EXPECT_EQ(Send(esp_test::Slip(esp_test::FlashDataPacket(block, 0))), (Answers{{0, 0}}));
    EXPECT_EQ(Send(esp_test::Slip(esp_test::FlashDataPacket(block, 1))), (Answers{{1, 0x07}}));
    EXPECT_EQ(loader.blocksWritten(), 1u);
    EXPECT_EQ(Send(esp_test::Slip(esp_test::FlashDataPacket(block, 1))), (Answers{{0, 0}}));
    const Bytes flashEnd = esp_test::Slip(esp_test::Request(Loader::kOpFlashEnd, Bytes(4, 0)));
    // A refused FLASH_END leaves the loader flashing; the repeat ends it.
    EXPECT_EQ(Send(flashEnd), (Answers{{1, 0x06}}));
    EXPECT_TRUE(loader.flashing());
    EXPECT_EQ(Send(flashEnd), (Answers{{0, 0}}));
    EXPECT_FALSE(loader.flashing());
    // Refusals are recorded in the order they were made, across operations.
    EXPECT_EQ(loader.refusals(), (Bytes{0x05, 0x07, 0x06}));
}

TEST_F(BootLoader, ResetForgetsTheSyncAndAHalfReceivedFrame) {
    Sync();
    const Bytes frame = esp_test::Slip(esp_test::SyncPacket());
    // Ten bytes of a SYNC frame leave the decoder mid-packet before the reset.
    Send(Bytes(frame.begin(), frame.begin() + 10));
    loader.Reset();
    EXPECT_FALSE(loader.synced());
    // The tail of the old frame is noise; a whole SYNC syncs again.
    EXPECT_TRUE(Send(Bytes(frame.begin() + 10, frame.end())).empty());
    Sync();
}

}  // namespace
