// The simulated type A CPU card against ISO/IEC 14443-3 and -4: once RATS is answered the card
// is in its block protocol, where it takes only blocks (a REQA 26, WUPA 52, HLTA 50 00 or a
// second RATS E0 is no block and gets no answer); S(DESELECT) C2 ends the protocol and leaves
// the card halted, where only WUPA wakes it.

#include "sim/cards/type_a_cpu_card.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sim/cards/apdu_script.h"
#include "sim/device/iso14443_3_pcd.h"

namespace sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using State = TypeACard::State;

// Request, then anticollision and select of the card's one cascade level.
bool Select(TypeACpuCard& card, std::uint8_t request) {
    return card.Request(request) && RunAnticollision(card, true);
}

TEST(TypeACpuCardTest, InItsBlockProtocolTheCardTakesOnlyBlocks) {
    TypeACpuCard card(std::make_shared<ApduScript>());
    card.PowerOn();
    ASSERT_TRUE(Select(card, TypeACard::kReqA));
    ASSERT_TRUE(card.Transceive(Bytes{0xE0, 0x50})) << "the ATS";

    EXPECT_FALSE(card.Request(TypeACard::kReqA)) << "REQA";
    EXPECT_FALSE(card.Request(TypeACard::kWupA)) << "WUPA";
    EXPECT_FALSE(card.Halt()) << "HLTA";
    EXPECT_EQ(card.Transceive(Bytes{0xE0, 0x50}), std::nullopt) << "a second RATS";
    EXPECT_EQ(card.state(), State::kActive);
    EXPECT_EQ(card.picc().state(), Iso14443_4Picc::State::kActive);
    EXPECT_EQ(card.Transceive(Bytes{0x0A, 0x00, 0x00, 0xB0, 0x00, 0x00}),
              (Bytes{0x0A, 0x00, 0x6D, 0x00}))
        << "I(0) with CID 0 still reaches it";

    EXPECT_EQ(card.Transceive(Bytes{0xCA, 0x00}), (Bytes{0xCA, 0x00})) << "S(DESELECT)";
    EXPECT_EQ(card.state(), State::kHalted);
    EXPECT_FALSE(card.Request(TypeACard::kReqA)) << "a halted card answers no REQA";
    ASSERT_TRUE(Select(card, TypeACard::kWupA));
    EXPECT_EQ(card.Transceive(Bytes{0xE0, 0x50}), card.picc().Ats());
}

TEST(TypeACpuCardTest, BeforeRatsTheCardIsStillALayerThreeCard) {
    TypeACpuCard card(std::make_shared<ApduScript>());
    card.PowerOn();
    ASSERT_TRUE(Select(card, TypeACard::kReqA));
    EXPECT_TRUE(card.Halt());
    ASSERT_TRUE(Select(card, TypeACard::kWupA));
    ASSERT_TRUE(card.Transceive(Bytes{0xE0, 0x50}));
    card.PowerOn();
    EXPECT_EQ(card.picc().state(), Iso14443_4Picc::State::kIdle) << "the field went";
    EXPECT_TRUE(Select(card, TypeACard::kReqA));
}

}  // namespace
}  // namespace sim
