#include "core/modules/esp_boot_answer.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/byte_concat.h"
#include "support/esp_boot_packets.h"

// The boot loader's answers found in what the reader relayed, laid out from the ROM loader's
// response format: 01, operation, data size (2), value (4), status, error (and two reserved
// bytes on some chips).

namespace {

using esp_test::Bytes;
using test_bytes::Concat;

struct Found {
    int operation;
    int status;
    int error;
    bool operator==(const Found&) const = default;
};

std::vector<Found> Read(const Bytes& bytes) {
    std::vector<Found> found;
    for (const EspBootAnswer& a : ReadEspBootAnswers(bytes)) {
        found.push_back({a.operation, a.status, a.error});
    }
    return found;
}

TEST(EspBootAnswers, FoundInPacketsAndSlipFrames) {
    const Bytes syncTaken = {0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const Bytes dataRefused = {0x01, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x07};
    // Four status bytes; a value with C0 and DB, escaped in its frame.
    const Bytes beginRefused4 = {0x01, 0x02, 0x04, 0x00, 0xC0, 0xDB,
                                 0x00, 0x00, 0x01, 0x06, 0x00, 0x00};
    const Bytes beginFrame = {0xC0, 0x01, 0x02, 0x04, 0x00, 0xDB, 0xDC, 0xDB,
                              0xDD, 0x00, 0x00, 0x01, 0x06, 0x00, 0x00, 0xC0};
    ASSERT_EQ(esp_test::Slip(beginRefused4), beginFrame);
    const Bytes syncFrame = esp_test::Slip(syncTaken);
    const Bytes dataFrame = esp_test::Slip(dataRefused);
    Bytes badEscape = dataFrame;
    badEscape[5] = 0xDB;
    Bytes request = esp_test::Slip(esp_test::SyncPacket());
    struct Row {
        const char* name;
        Bytes bytes;
        std::vector<Found> found;
    };
    const Row rows[] = {
        {"a packet", syncTaken, {{0x08, 0, 0}}},
        {"a refusal", dataRefused, {{0x03, 1, 0x07}}},
        {"packets back to back",
         Concat({syncTaken, syncTaken, dataRefused}),
         {{0x08, 0, 0}, {0x08, 0, 0}, {0x03, 1, 0x07}}},
        {"four status bytes", beginRefused4, {{0x02, 1, 0x06}}},
        {"a SLIP frame with escapes", beginFrame, {{0x02, 1, 0x06}}},
        {"frames back to back", Concat({syncFrame, dataFrame}), {{0x08, 0, 0}, {0x03, 1, 0x07}}},
        {"frames sharing an end byte",
         Concat({syncFrame, Bytes(dataFrame.begin() + 1, dataFrame.end())}),
         {{0x08, 0, 0}, {0x03, 1, 0x07}}},
        {"a broken escape passed over", Concat({badEscape, syncFrame}), {{0x08, 0, 0}}},
        {"a frame left open",
         Concat({syncFrame, Bytes(dataFrame.begin(), dataFrame.end() - 1)}),
         {{0x08, 0, 0}}},
        {"a request is no answer", request, {}},
        {"a frame with bytes past its data size", esp_test::Slip(Concat({syncTaken, {0x00}})), {}},
        {"a packet short of its data size", Bytes(syncTaken.begin(), syncTaken.end() - 1), {}},
        {"data without status bytes", {0x01, 0x08, 0x01, 0x00, 0, 0, 0, 0, 0x00}, {}},
        {"a reader's own bytes", {0x5A}, {}},
        {"nothing", {}, {}},
        {"end bytes only", {0xC0, 0xC0, 0xC0}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Read(row.bytes), row.found);
    }
}

TEST(EspBootAnswers, ARefusalCountsForItsOwnOperation) {
    const Bytes syncTaken = esp_test::Slip({0x01, 0x08, 0x02, 0x00, 0, 0, 0, 0, 0x00, 0x00});
    const Bytes dataRefused = esp_test::Slip({0x01, 0x03, 0x02, 0x00, 0, 0, 0, 0, 0x01, 0x07});
    const Bytes both = Concat({syncTaken, dataRefused});
    EXPECT_TRUE(EspBootLoaderRefused(both, kEspOpFlashData));
    EXPECT_FALSE(EspBootLoaderRefused(both, kEspOpSync));
    EXPECT_FALSE(EspBootLoaderRefused(both, kEspOpFlashEnd));
    EXPECT_FALSE(EspBootLoaderRefused({}, kEspOpFlashData));
}

}  // namespace
