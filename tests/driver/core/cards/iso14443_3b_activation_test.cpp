#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/cards/iso14443_4.h"

// A type B card's activation in the block layer, from the answers of its request (ATQB:
// 50, PUPI, application data, protocol info; ISO/IEC 14443-3) and of ATTRIB (MBLI and CID).
// Protocol info byte 2 carries the maximum frame size code in its high nibble, byte 3 the
// FWI in its high nibble and the frame options in its low bits (b1: CID supported).

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Atqb(std::uint8_t info2, std::uint8_t info3) {
    return {0x50, 0x1B, 0x2C, 0x3D, 0x4E, 0x00, 0x00, 0x00, 0x00, 0x00, info2, info3};
}

TEST(TypeBActivationTest, FrameSizeWaitingTimeAndCidComeFromTheAtqb) {
    struct Case {
        const char* what;
        Bytes request;  // the answer to the request
        Bytes attrib;   // the answer to ATTRIB
        unsigned fsc;
        std::uint8_t fwi;
        bool cid;
        std::uint8_t cidValue;
        unsigned chunk;  // INF bytes a block: within the card's frame and 64 bytes of the reader
    };
    const Bytes extended = {0x50, 1, 2, 3, 4, 0, 0, 0, 0, 0x00, 0x01, 0x91, 0x00};
    const Bytes full = Atqb(0x81, 0x71);
    const Bytes shortAtqb(full.begin(), full.end() - 1);
    Bytes withCrc = Atqb(0x11, 0xC1);
    withCrc.insert(withCrc.end(), {0x5D, 0xA7});
    Bytes extendedWithCrc = extended;
    extendedWithCrc.insert(extendedWithCrc.end(), {0x3C, 0x0F});
    const Case cases[] = {
        {"FSCI 1, FWI 12, no CID", Atqb(0x11, 0xC0), {0x00}, 24, 12, false, 0, 21},
        {"FSCI 8, FWI 7, CID 3 of the ATTRIB answer",
         Atqb(0x81, 0x71),
         {0x13},
         256,
         7,
         true,
         3,
         62},
        {"extended ATQB: FSCI 0, FWI 9, CID", extended, {0x00}, 16, 9, true, 0, 12},
        {"an ATQB and the reader's two CRC bytes: FSCI 1, FWI 12, CID",
         withCrc,
         {0x00},
         24,
         12,
         true,
         0,
         20},
        {"an extended ATQB and two bytes more", extendedWithCrc, {0x00}, 16, 9, true, 0, 12},
        {"FSCI 12 counts as 8, FWI 15 reserved", Atqb(0xC1, 0xF0), {0x00}, 256, 4, false, 0, 63},
        {"no ATQB: an answer of 11 bytes", shortAtqb, {0x00}, 32, 4, false, 0, 29},
        {"no ATQB: another first byte",
         {0x05, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0x81, 0x71},
         {0x00},
         32,
         4,
         false,
         0,
         29},
        {"no answer at all, an empty ATTRIB answer", {}, {}, 32, 4, false, 0, 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Iso14443BlockLayer layer;
        Iso14443CardState state;
        state.pcbBase = 0x0B;  // a type A card before, at block number 1 with its CID
        state.cid = 5;
        state.partHeldBy = kEitherCardType;  // both cards may hold a part of a command
        state.reaches = kTypeACard;
        layer.SetCardState(state);
        layer.TypeBRequested(c.request);
        layer.TypeBActivated(c.attrib);
        EXPECT_EQ(layer.CardState().fsc, c.fsc);
        EXPECT_EQ(layer.CardState().fwi, c.fwi);
        EXPECT_EQ(layer.CidInUse(), c.cid);
        EXPECT_EQ(layer.CardState().cid, c.cidValue);
        EXPECT_EQ(layer.ChunkSize(), c.chunk);
        EXPECT_EQ(layer.BlockNumber(), 0);
        EXPECT_TRUE(layer.CardState().inStep);
        EXPECT_EQ(layer.CardState().reaches, kTypeBCard);
        EXPECT_EQ(layer.CardState().partHeldBy, kTypeACard) << "the type A card's part stays";
        EXPECT_FALSE(layer.AwaitsReset());
    }
}

}  // namespace
