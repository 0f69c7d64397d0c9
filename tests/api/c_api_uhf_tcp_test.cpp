/*
 * Runs the M100 UHF exports over TCP against a SimTcpBench that serves a simulated reader with an
 * M100 module behind it. Each test edits the model inside WithReader, which hands the simulated
 * reader to a callback and returns its result, then calls the exports on net.handle. The first
 * test checks that an inventory, a multiple-inventory poll, its stop and later requests share one
 * connection without leftover notices being read as answers. The second cuts notices across
 * delayed replies.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "korvicard/KorviCardDriver.h"
#include "sim/cards/uhf_tag.h"
#include "sim/commands/m100_commands.h"
#include "sim/device/m100_module.h"
#include "sim_fixture/sim_tcp_bench.h"

// The M100 UHF exports against the simulated reader as a networked reader on 127.0.0.1.

namespace {

using Bytes = std::vector<std::uint8_t>;

// The reply wait of the session: also the silence that ends an inventory.
constexpr int kOpenTimeoutMs = 200;

struct UhfModel {
    sim::SimulatedReader reader;
    sim::M100Module module;
    // commands is built from reader and module, so it must stay declared after both.
    sim::M100Commands commands{reader, module};
};
using NetworkReader = SimTcpBench<UhfModel>;

TEST(UhfApiOverTcp, InventoryThenTagAccessOnTheSameConnection) {
    NetworkReader net(kOpenTimeoutMs);
    ASSERT_GT(net.handle, 0);
    const Bytes first = {0xE2, 0x80, 0x11, 0x60, 0x60, 0x00, 0x02, 0x05, 0x2A, 0x9B, 0x4C, 0x01};
    // Tags are added through WithReader. Tag i gets the EPC with its last byte raised by i (01 to
    // 04) and RSSI -50 - i.
    net.port.WithReader([&](sim::SimulatedReader&) {
        for (std::uint8_t i = 0; i < 4; ++i) {
            Bytes epc = first;
            epc.back() = static_cast<std::uint8_t>(epc.back() + i);
            net.module.tags.emplace_back(epc, static_cast<std::int8_t>(-50 - i));
        }
        net.module.tags[0].WriteWords(sim::UhfTag::kUser, 0, Bytes{0x0F, 0x1E});
        return 0;
    });
    int count = 0;
    ASSERT_EQ(KorviCardM100UhfInventory(net.handle, &count), 1);
    EXPECT_EQ(count, 4);
    M100UhfInventoryStruct record{};
    // Index 3 is the fourth tag: last EPC byte 0x01 + 3 = 0x04 and RSSI -50 - 3 = -53, read back
    // as a signed byte.
    ASSERT_EQ(KorviCardM100UhfGetInventoryStruct(net.handle, 3, &record), 1);
    EXPECT_EQ(record.ucEpcLength, 12);
    EXPECT_EQ(record.arrEpc[11], 0x04);
    EXPECT_EQ(static_cast<std::int8_t>(record.ucRssi), -53);

    // A multiple-inventory poll leaves three notices behind; the next request does not
    // take them for its answer.
    unsigned char rssi = 0, epc[128] = {};
    unsigned short pc = 0;
    int length = 0;
    ASSERT_EQ(KorviCardM100UhfReadMulti(net.handle, &rssi, &pc, epc, 128, &length), 1);
    EXPECT_EQ(Bytes(epc, epc + length), first);
    ASSERT_EQ(KorviCardM100UhfStopMulti(net.handle), 1);
    unsigned short power = 0;
    ASSERT_EQ(KorviCardM100UhfGetPower(net.handle, &power), 1);
    EXPECT_EQ(power, 2000);
    unsigned char data[64] = {};
    length = 64;
    // Reads back the two bytes written into the first tag's user bank before the inventory.
    ASSERT_EQ(KorviCardM100UhfReadData(net.handle, 0, 3, 0, 1, data, &length), 1);
    EXPECT_EQ(Bytes(data, data + length), (Bytes{0x0F, 0x1E}));
    const std::size_t moduleCommands =
        net.port.WithReader([&](sim::SimulatedReader&) { return net.module.Commands().size(); });
    // Five, the number of exports called after setup.
    EXPECT_EQ(moduleCommands, 5u);
}

TEST(UhfApiOverTcp, InventoryOfNoticesCutAcrossRepliesThatTakeTheirTime) {
    NetworkReader net(kOpenTimeoutMs);
    ASSERT_GT(net.handle, 0);
    // Notices of 24 bytes in replies of 10: every notice cut across two or three replies,
    // which leave 5 ms after the request.
    net.port.WithReader([&](sim::SimulatedReader& reader) {
        for (std::uint8_t i = 0; i < 5; ++i) {
            // EPC i is twelve bytes of i with E2 first, so byte 11 equals i; RSSI is -60 + i.
            Bytes epc(12, i);
            epc.front() = 0xE2;
            net.module.tags.emplace_back(epc, static_cast<std::int8_t>(-60 + i));
        }
        net.commands.SetRelay({1, 10});
        // Delays the reader's replies by 5 ms, well within kOpenTimeoutMs.
        reader.QueueFault({.kind = sim::FaultKind::kDelay, .delayMs = 5});
        return 0;
    });
    int count = 0;
    ASSERT_EQ(KorviCardM100UhfInventory(net.handle, &count), 1);
    EXPECT_EQ(count, 5);
    for (int i = 0; i < 5; ++i) {
        M100UhfInventoryStruct record{};
        ASSERT_EQ(KorviCardM100UhfGetInventoryStruct(net.handle, i, &record), 1);
        EXPECT_EQ(record.ucEpcLength, 12);
        EXPECT_EQ(record.arrEpc[0], 0xE2);
        EXPECT_EQ(record.arrEpc[11], i);
        EXPECT_EQ(static_cast<std::int8_t>(record.ucRssi), -60 + i);
    }
    unsigned short power = 0;
    // A correct power after the inventory shows no piece of a notice was left to be read as this
    // answer.
    ASSERT_EQ(KorviCardM100UhfGetPower(net.handle, &power), 1);
    EXPECT_EQ(power, 2000);
}

}  // namespace
