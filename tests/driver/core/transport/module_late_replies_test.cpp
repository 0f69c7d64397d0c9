#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "driver/core/transport/reader_peers.h"
#include "sim/commands/esp_isp_commands.h"
#include "sim/commands/m100_commands.h"
#include "sim/device/esp_wifi_module.h"
#include "sim/device/m100_module.h"

// A module answers one request with more replies than the command reads: the M100 module
// meets more tags than an inventory keeps, a multiple-inventory poll is answered by a
// notice per tag while the command takes the first, the ESP boot loader answers SYNC eight
// times as its ROM does. The reader relays each frame in a reply of its own as the module
// sends it, a few milliseconds apart, so the replies left over arrive during the next
// requests' waits: every one of those requests still gets its own answer, whatever the
// reader's habits.

namespace {

using namespace korvicard_test;

constexpr int kFrameMs = 5;
constexpr int kWaitMs = 1000;
constexpr std::uint8_t kRead = 0x41;

Bytes Epc(unsigned tag) {
    return {0xE2,
            0x00,
            0x34,
            0x12,
            0x01,
            0x00,
            0x00,
            0x00,
            0x00,
            0x00,
            static_cast<std::uint8_t>(tag >> 8),
            static_cast<std::uint8_t>(tag)};
}

// A file of its own holding bytes, removed with the object.
class TempFile {
  public:
    explicit TempFile(const Bytes& bytes) {
        std::string pattern = "/tmp/korvicard-image-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0) return;
        path_ = pattern;
        const bool written =
            write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        close(fd);
        if (!written) path_.clear();
    }
    ~TempFile() {
        if (!path_.empty()) unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

class ModuleLateReplies : public ::testing::TestWithParam<RoutePeer> {
  protected:
    void SetUp() override {
        sim.WithReader([&](sim::SimulatedReader& reader) {
            reader.SetHabits(PeerOf(GetParam()).habits);
            m100 = std::make_unique<sim::M100Commands>(reader, uhf);
            isp = std::make_unique<sim::EspIspCommands>(reader, esp);
        });
        ASSERT_TRUE(sim.Open(session, std::get<0>(GetParam())));
    }
    void TearDown() override {
        // Nothing of the modules is in use once the session is closed.
        session.CloseDevice();
    }
    void AddTags(unsigned count) {
        sim.WithReader([&](sim::SimulatedReader&) {
            for (unsigned i = 0; i < count; ++i) {
                uhf.tags.emplace_back(Epc(i), static_cast<std::int8_t>(-40 - i % 30));
            }
        });
    }
    // Back-to-back requests, each of which must get its own answer.
    void EachReadGetsItsOwnData(int reads) {
        for (int i = 0; i < reads; ++i) {
            const Bytes payload = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(~i)};
            ASSERT_TRUE(session.Transact(kRead, payload.data(), 2, kWaitMs))
                << "read " << i << " failed, code " << session.GetErrorCode();
            ASSERT_EQ(Payload(session), Answer(kRead, payload))
                << "read " << i << " got another request's data";
        }
    }

    SimRoutes sim{kFrameMs};
    sim::M100Module uhf;
    sim::EspWifiModule esp;
    std::unique_ptr<sim::M100Commands> m100;
    std::unique_ptr<sim::EspIspCommands> isp;
    ReaderSession session;
};

TEST_P(ModuleLateReplies, AnInventoryThatMeetsMoreTagsThanItKeeps) {
    AddTags(55);
    m100->SetRelay({.framesPerReply = 1, .gapMs = kFrameMs});
    int count = 0;
    ASSERT_TRUE(session.M100Inventory(&count)) << session.GetErrorCode();
    EXPECT_EQ(count, 50);
    EachReadGetsItsOwnData(200);
}

TEST_P(ModuleLateReplies, AMultipleInventoryPollWhoseSecondNoticeComesLater) {
    AddTags(2);
    m100->SetRelay({.framesPerReply = 1, .gapMs = 20});
    std::uint8_t rssi = 0;
    std::uint16_t pc = 0;
    std::uint8_t epc[64] = {};
    int length = 0;
    ASSERT_TRUE(session.M100UhfReadMulti(&rssi, &pc, epc, sizeof epc, &length))
        << session.GetErrorCode();
    EXPECT_EQ(Bytes(epc, epc + length), Epc(0));
    EachReadGetsItsOwnData(20);
}

TEST_P(ModuleLateReplies, ASyncAnsweredEightTimesThenTheFlash) {
    esp.bootLoader().SetSyncAnswers(8);
    isp->SetRelay({.replies = {.framesPerReply = 1, .gapMs = kFrameMs}});
    Bytes image(3 * 1024);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
    const TempFile file(image);
    ASSERT_FALSE(file.path().empty());
    ASSERT_TRUE(session.SendEspEnterIspCommand()) << session.GetErrorCode();
    ASSERT_TRUE(session.SendEspIspBeginCommand()) << session.GetErrorCode();
    ASSERT_TRUE(session.WriteEspFile2Flash(file.path().c_str(), 0x10000, nullptr))
        << session.GetErrorCode();
    ASSERT_TRUE(session.SendEspIspEndCommand()) << session.GetErrorCode();
    const auto flash = sim.WithReader([&](sim::SimulatedReader&) {
        const auto written = esp.bootLoader().flash();
        return Bytes(written.begin() + 0x10000, written.begin() + 0x10000 + image.size());
    });
    EXPECT_EQ(flash, image);
    EachReadGetsItsOwnData(20);
}

INSTANTIATE_TEST_SUITE_P(Readers, ModuleLateReplies, EveryRouteAndPeer(), RoutePeerName);

}  // namespace
