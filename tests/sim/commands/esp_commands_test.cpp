/*
 * Tests the simulated reader's WiFi commands (200 to 209) and its relay to the module's boot
 * loader (15 to 19), sending scrambled requests through the shared EspFirmware fixture. In that
 * fixture one reader, one module and both command sets are built together, and one sequence
 * counter steps with each request. The WiFi test walks an ordered table of steps, and the module's
 * state carries over from each row to the next. The relay tests enter the boot loader with 15,
 * feed it SLIP bytes in pieces with 16 to 18, and leave with 19. EspRelayHabits also checks every
 * timed reply that one request produces.
 */
#include <gtest/gtest.h>

#include <functional>

#include "sim/commands/esp_isp_commands.h"
#include "sim/commands/esp_wifi_commands.h"
#include "sim/sim_frames.h"
#include "support/esp_boot_packets.h"

// The reader firmware's WiFi module commands and its relay to the module's boot loader,
// driven with hand-built request frames.

namespace {

using esp_test::Bytes;
using Module = sim::EspWifiModule;

constexpr sim::FrameMask kMask = {0x5A, 0x01, 0xC3, 0x7E};

using sim_test::Answer;

// Status 0 means success; status 1 means failure, and the payload starts with the failure code,
// sometimes followed by the loader's own status bytes, as in Fail({19, 1, 0x07}).
Answer Ok(Bytes payload = {}) { return {0, std::move(payload)}; }
Answer Fail(Bytes payload) { return {1, std::move(payload)}; }

// Each byte is seed plus its index, wrapping past 255, so records from different seeds differ and
// a read shows which record it returned.
Module::Record Record(std::uint8_t seed) {
    Module::Record r{};
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>(seed + i);
    return r;
}

Bytes AsBytes(const Module::Record& r) { return Bytes(r.begin(), r.end()); }

class EspFirmware : public ::testing::Test {
  public:
    // Each request takes the next sequence number; the counter is a uint8_t, so it wraps after
    // 255.
    Answer Send(std::uint8_t command, const Bytes& payload) {
        return sim_test::Exchange(reader, kMask, sequence++, command, payload);
    }

    sim::SimulatedReader reader;
    Module module;
    // Both command sets work on the same module, so a boot-loader entry made through the ISP
    // commands also decides what the WiFi commands answer.
    sim::EspWifiCommands wifi{reader, module};
    sim::EspIspCommands isp{reader, module};
    std::uint8_t sequence = 0;
};

TEST_F(EspFirmware, WifiCommandsOnTheModule) {
    struct Step {
        const char* what;
        std::function<void(Module&)> setup;
        std::uint8_t command;
        Bytes payload;
        Answer answer;
        std::function<bool(const Module&)> after;
    };
    const auto none = [](Module&) {};
    const auto any = [](const Module&) { return true; };
    // The rows run in order on one module, so each expectation rests on earlier rows. Mode 3 is
    // still set after the refused write of 4 and after the write of 1 that the module keeps. The
    // block from Record(0x30) survives the refused 47-byte write.
    const Step steps[] = {
        {"mode read", none, 205, {}, Ok({1, 0, 0, 0}), any},
        {"mode 3", none, 206, {3, 0, 0, 0}, Ok(), [](const Module& m) { return m.mode() == 3; }},
        {"mode 4",
         none,
         206,
         {4, 0, 0, 0},
         Fail({19}),
         [](const Module& m) { return m.mode() == 3; }},
        {"mode of 1 byte", none, 206, {2}, Fail({19}), any},
        {"mode kept by the module",
         [](Module& m) { m.KeepModeOnChange(true); },
         206,
         {1, 0, 0, 0},
         Ok(),
         [](const Module& m) { return m.mode() == 3; }},
        {"station block", none, 204, AsBytes(Record(0x30)), Ok(),
         [](const Module& m) { return m.stationInfo() == Record(0x30); }},
        {"station block of 47 bytes", none, 204, Bytes(47, 1), Fail({19}),
         [](const Module& m) { return m.stationInfo() == Record(0x30); }},
        {"station read", none, 203, {}, Ok(AsBytes(Record(0x30))), any},
        {"result before any scan", none, 201, {}, Fail({22}), any},
        {"scan",
         [](Module& m) {
             // The scan takes these two records: the result count then reads 2 and index 1 returns
             // Record(2).
             m.SetAccessPoints({Record(1), Record(2)});
         },
         200,
         {},
         Ok(),
         any},
        {"scan result", none, 201, {}, Ok({2}), any},
        {"record 1", none, 202, {1}, Ok(AsBytes(Record(2))), any},
        {"record 2 past the count", none, 202, {2}, Fail({22}), any},
        {"record index of 2 bytes", none, 202, {0, 0}, Fail({19}), any},
        {"record read that fails",
         [](Module& m) { m.FailRecordReads(0, 1); },
         202,
         {0},
         Fail({22}),
         any},
        {"record read again", none, 202, {0}, Ok(AsBytes(Record(1))), any},
        {"scan in mode 2",
         [](Module& m) {
             // Mode writes must take effect again so that mode 2 sticks; a scan in mode 2 is
             // refused with 20, yet the earlier count of 2 is still reported.
             m.KeepModeOnChange(false);
             m.SetMode(2);
         },
         200,
         {},
         Fail({20}),
         any},
        {"old results stay", none, 201, {}, Ok({2}), any},
        {"off", none, 208, {}, Ok(), [](const Module& m) { return !m.enabled(); }},
        {"mode read while off", none, 205, {}, Fail({25}), any},
        {"mode write while off", none, 206, {1, 0, 0, 0}, Fail({26}), any},
        {"station read while off", none, 203, {}, Fail({23}), any},
        {"station write while off", none, 204, Bytes(48, 0), Fail({24}), any},
        {"scan while off", none, 200, {}, Fail({20}), any},
        {"on", none, 209, {}, Ok(), [](const Module& m) { return m.enabled(); }},
        {"mode read again", none, 205, {}, Ok({2, 0, 0, 0}), any},
        {"in the boot loader", [](Module& m) { m.EnterBootLoader(); }, 203, {}, Fail({23}), any},
    };
    // setup runs before the request and after checks the module once the answer is back; what
    // names the failing row.
    for (const Step& s : steps) {
        s.setup(module);
        EXPECT_EQ(Send(s.command, s.payload), s.answer) << s.what;
        EXPECT_TRUE(s.after(module)) << s.what;
    }
}

TEST_F(EspFirmware, BootLoaderReachedThroughTheReader) {
    const Bytes sync = esp_test::Slip(esp_test::SyncPacket());
    const Bytes syncAnswer = {0x01, 0x08, 0x02, 0x00, 0, 0, 0, 0, 0x00, 0x00};
    // Before command 15 the module runs its own firmware, and SLIP bytes get failure code 3.
    EXPECT_EQ(Send(16, sync), Fail({3})) << "the module's firmware does not answer SLIP";
    EXPECT_EQ(Send(15, {}), Ok());
    EXPECT_TRUE(module.inBootLoader());
    // Without its closing 0xC0 the frame holds no packet, so the request fails with 3, but the
    // bytes stay buffered until the next request's lone 0xC0 ends the frame.
    EXPECT_EQ(Send(16, Bytes(sync.begin(), sync.end() - 1)), Fail({3})) << "half a frame";
    EXPECT_EQ(Send(16, {0xC0}), Ok(syncAnswer)) << "its end completes it";
    EXPECT_EQ(Send(16, {}), Fail({19}));

    const Bytes begin = esp_test::Slip(esp_test::FlashBeginPacket(20, 1, 1024, 0x8000));
    // The loader answers with the same packet layout as for SYNC, but with operation byte 0x02 in
    // place of 0x08.
    EXPECT_EQ(Send(17, begin), Ok({0x01, 0x02, 0x02, 0x00, 0, 0, 0, 0, 0x00, 0x00}));

    // FLASH_DATA in pieces: an escape pair cut between two pieces is put together again.
    Bytes block(20, 0x11);
    // SLIP escapes this 0xC0 as 0xDB 0xDC; the assertion pins 0xDB at index 37, so the cut at 38
    // splits the escape pair.
    block[12] = 0xC0;
    const Bytes frame = esp_test::Slip(esp_test::FlashDataPacket(block, 0));
    ASSERT_EQ(frame[37], 0xDB);
    // A piece that completes no packet is answered Ok with nothing; the loader's answer comes with
    // the piece that ends the frame.
    EXPECT_EQ(Send(18, Bytes(frame.begin(), frame.begin() + 38)), Ok());
    EXPECT_EQ(Send(18, Bytes(frame.begin() + 38, frame.end())),
              Ok({0x01, 0x03, 0x02, 0x00, 0, 0, 0, 0, 0x00, 0x00}));
    // The unescaped 0xC0 lands at offset 12 from 0x8000, the address given to FlashBeginPacket,
    // which shows the split escape was joined again.
    EXPECT_EQ(module.bootLoader().flash()[0x8000 + 12], 0xC0);
    EXPECT_EQ(Send(18, Bytes(49, 0x11)), Fail({19})) << "a piece over 48 bytes";

    // Command 19 takes the module out of the boot loader, and its own firmware answers the mode
    // read again with mode 1.
    EXPECT_EQ(Send(19, {}), Ok());
    EXPECT_FALSE(module.inBootLoader());
    EXPECT_EQ(Send(205, {}), Ok({1, 0, 0, 0}));
}

TEST_F(EspFirmware, RefusedAndUnansweredPackets) {
    Send(15, {});
    ASSERT_EQ(Send(16, esp_test::Slip(esp_test::SyncPacket())).status, 0);
    ASSERT_EQ(Send(17, esp_test::Slip(esp_test::FlashBeginPacket(32, 2, 16, 0))).status, 0);
    Bytes bad = esp_test::FlashDataPacket(Bytes(16, 0x22), 0);
    // Flipping byte 4 corrupts the packet's checksum field, and the loader refuses the packet with
    // error 0x07.
    bad[4] ^= 0xFF;
    EXPECT_EQ(Send(18, esp_test::Slip(bad)), Fail({19, 1, 0x07})) << "bad checksum";
    // The refused block 0 was not taken, so block number 1 is out of sequence and is refused with
    // 0x06.
    EXPECT_EQ(Send(18, esp_test::Slip(esp_test::FlashDataPacket(Bytes(16, 0x22), 1))),
              Fail({19, 1, 0x06}))
        << "out of sequence";

    // From here on the loader takes packets but answers none.
    module.bootLoader().StopAnsweringAfter(0);
    const Bytes frame = esp_test::Slip(esp_test::FlashDataPacket(Bytes(16, 0x22), 0));
    EXPECT_EQ(Send(18, Bytes(frame.begin(), frame.begin() + 10)), Ok()) << "no packet yet";
    // The piece that completes the packet gets no loader answer, which the reader reports as
    // failure 3; no block is counted as written.
    EXPECT_EQ(Send(18, Bytes(frame.begin() + 10, frame.end())), Fail({3})) << "hung";
    EXPECT_EQ(module.bootLoader().blocksWritten(), 0u);
}

// Every reply of the reader to one request: status, payload and when it leaves.
struct TimedAnswer {
    Answer answer;
    int delayMs = 0;
    // The defaulted comparison lets EXPECT_EQ compare whole vectors of timed replies.
    bool operator==(const TimedAnswer&) const = default;
};

class EspRelayHabits : public EspFirmware {
  public:
    // Every test starts inside the boot loader, with the loader answering SYNC with eight packets.
    EspRelayHabits() {
        Send(15, {});
        module.bootLoader().SetSyncAnswers(8);
    }
    // Unlike Send, this collects every emission of one request together with its delay.
    std::vector<TimedAnswer> SendAll(std::uint8_t command, const Bytes& payload) {
        std::vector<TimedAnswer> answers;
        for (const sim::Emission& e :
             reader.Process(sim_test::Request(kMask, sequence++, command, payload))) {
            const sim_test::PlainReply plain = sim_test::Unscramble(e.bytes, kMask);
            EXPECT_TRUE(plain.checkOk);
            // Byte 1 of the plain body is the status and the payload starts at byte 3.
            answers.push_back(
                {{plain.body.at(1), Bytes(plain.body.begin() + 3, plain.body.end())}, e.delayMs});
        }
        return answers;
    }
};

// The loader's answer packets: SYNC and FLASH_BEGIN taken, FLASH_DATA refused for its
// checksum, FLASH_END taken.
const Bytes kSyncTaken = {0x01, 0x08, 0x02, 0x00, 0, 0, 0, 0, 0x00, 0x00};
const Bytes kBeginTaken = {0x01, 0x02, 0x02, 0x00, 0, 0, 0, 0, 0x00, 0x00};
// The last two bytes, 0x01 then 0x07, are the failure status of the bad-checksum refusal.
const Bytes kDataRefused = {0x01, 0x03, 0x02, 0x00, 0, 0, 0, 0, 0x01, 0x07};
const Bytes kEndTaken = {0x01, 0x04, 0x02, 0x00, 0, 0, 0, 0, 0x00, 0x00};

TEST_F(EspRelayHabits, AnswersRelayedAsSet) {
    using Relay = sim::EspIspCommands::LoaderRelay;
    const Bytes sync = esp_test::Slip(esp_test::SyncPacket());
    const Bytes syncFrame = esp_test::Slip(kSyncTaken);
    Bytes eightPackets;
    for (int i = 0; i < 8; ++i)
        eightPackets.insert(eightPackets.end(), kSyncTaken.begin(), kSyncTaken.end());
    struct Row {
        const char* what;
        Relay relay;
        std::vector<TimedAnswer> answers;
    };
    // The default relay puts all eight packets, unframed, in one reply; kSlipFrames with replies
    // {1, 0} gives eight replies of one SLIP frame each; kNothing gives one empty Ok.
    const Row rows[] = {
        {"own habit: the packets in one reply", {}, {{Ok(eightPackets), 0}}},
        {"SLIP frames, each in a reply of its own",
         {.form = Relay::Form::kSlipFrames, .replies = {1, 0}},
         std::vector<TimedAnswer>(8, {Ok(syncFrame), 0})},
        {"nothing relayed", {.form = Relay::Form::kNothing}, {{Ok(), 0}}},
    };
    for (const Row& row : rows) {
        isp.SetRelay(row.relay);
        EXPECT_EQ(SendAll(16, sync), row.answers) << row.what;
    }
}

TEST_F(EspRelayHabits, RefusalRelayedWithStatusZeroAndSlowErase) {
    using Relay = sim::EspIspCommands::LoaderRelay;
    isp.SetRelay({.form = Relay::Form::kSlipFrames, .refusalFailsReply = false});
    // With this erase time, the FLASH_BEGIN reply below leaves after 4500 ms instead of at once.
    module.bootLoader().SetEraseTime(18000);
    ASSERT_EQ(SendAll(16, esp_test::Slip(esp_test::SyncPacket())).size(), 1u);
    EXPECT_EQ(SendAll(17, esp_test::Slip(esp_test::FlashBeginPacket(256 * 1024, 256, 1024, 0))),
              (std::vector<TimedAnswer>{{Ok(esp_test::Slip(kBeginTaken)), 4500}}));
    Bytes bad = esp_test::FlashDataPacket(Bytes(16, 0x22), 0);
    bad[4] ^= 0xFF;
    // With refusalFailsReply false, the refused packet comes back SLIP-framed under status 0, not
    // as a failure.
    EXPECT_EQ(SendAll(18, esp_test::Slip(bad)),
              (std::vector<TimedAnswer>{{Ok(esp_test::Slip(kDataRefused)), 0}}));
    EXPECT_EQ(module.bootLoader().blocksWritten(), 0u);
}

TEST_F(EspRelayHabits, LeavingWithFlashEnd) {
    using Relay = sim::EspIspCommands::LoaderRelay;
    ASSERT_EQ(SendAll(16, esp_test::Slip(esp_test::SyncPacket())).size(), 1u);
    isp.SetRelay({.refusalFailsReply = false, .flashEndOnLeave = true});
    module.bootLoader().RefuseNext(sim::EspBootLoader::kOpFlashEnd, 0x06);
    // flashEndOnLeave makes command 19 send FLASH_END first; the refused answer (status 1, 0x06)
    // is relayed raw under status 0.
    EXPECT_EQ(Send(19, {}), Ok({0x01, 0x04, 0x02, 0x00, 0, 0, 0, 0, 0x01, 0x06}));
    EXPECT_FALSE(module.inBootLoader()) << "the reader resets the module all the same";
    Send(15, {});
    ASSERT_EQ(SendAll(16, esp_test::Slip(esp_test::SyncPacket())).size(), 1u);
    isp.SetRelay({.form = Relay::Form::kSlipFrames, .flashEndOnLeave = true});
    EXPECT_EQ(Send(19, {}), Ok(esp_test::Slip(kEndTaken)));
    EXPECT_FALSE(module.inBootLoader());
    // Once out of the boot loader there is no FLASH_END to send, so the reply is empty.
    EXPECT_EQ(Send(19, {}), Ok()) << "out of the boot loader: nothing to end";
}

}  // namespace
