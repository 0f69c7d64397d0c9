#include <gtest/gtest.h>

#include <memory>

#include "core/protocol/error_codes.h"
#include "sim/cards/mifare_classic_card.h"
#include "sim/cards/type_b_card.h"
#include "sim/commands/device_commands.h"
#include "sim/commands/mifare_commands.h"
#include "sim/commands/type_b_commands.h"
#include "sim/sim_frames.h"

// The reader's RF field follows its antenna and restarts with its RF chip and its MCU, driven
// with hand-built request frames: a card loses its power while the antenna is off and powers
// up idle when the field comes back, so a halted card answers REQA again and an active type B
// card has left its session.

namespace {

using sim_test::Bytes;

constexpr sim::FrameMask kMask = {0x21, 0x43, 0x65, 0x87};
constexpr std::uint8_t kReqA = 0x26;

class RfFieldCommands : public ::testing::Test {
  public:
    RfFieldCommands() {
        field.PresentTypeA(mifare);
        field.PresentTypeB(typeBCard);
    }
    // The reply's status: 0 success, else the failure code.
    int Status(std::uint8_t command, const Bytes& payload) {
        const sim_test::Answer answer =
            sim_test::Exchange(reader, kMask, sequence++, command, payload);
        return answer.status == 0 ? 0 : answer.payload.at(0);
    }
    // Request, anticollision and select of the Mifare card, then its halt.
    void HaltTheCard() {
        ASSERT_EQ(Status(1, {kReqA}), 0);
        ASSERT_EQ(Status(2, {}), 0);
        ASSERT_EQ(Status(3, {0x3A, 0x5C, 0x7E, 0x91}), 0);
        ASSERT_EQ(Status(5, {}), 0);
        ASSERT_EQ(Status(1, {kReqA}), LCEC_REQUEST) << "halted";
    }

    sim::SimulatedReader reader;
    sim::CardField field;
    sim::ReaderDevice device;
    sim::MifareCommands mifareCommands{reader, field};
    sim::TypeBCommands typeB{reader, field};
    sim::DeviceCommands deviceCommands{reader, device, &field};
    std::shared_ptr<sim::MifareClassicCard> mifare = std::make_shared<sim::MifareClassicCard>(
        sim::MifareClassicCard::Size::k1K, std::array<std::uint8_t, 4>{0x3A, 0x5C, 0x7E, 0x91});
    std::shared_ptr<sim::TypeBCard> typeBCard = std::make_shared<sim::TypeBCard>();
    std::uint8_t sequence = 0;
};

TEST_F(RfFieldCommands, EachCommandThatRestartsTheFieldWakesAHaltedCard) {
    struct Case {
        const char* what;
        std::uint8_t command;
        Bytes payload;
    };
    const Case cases[] = {
        {"RF field on again", 32, {0x01}},
        {"RF chip reset", 34, {}},
        {"transmitter control register written: antenna on again", 213, {0x01, 0x14, 0x83}},
        {"MCU reset", 236, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HaltTheCard();
        if (c.command != 34 && c.command != 236) {
            ASSERT_EQ(Status(32, {0x00}), 0);
            EXPECT_EQ(Status(1, {0x52}), LCEC_REQUEST) << "no card answers while the field is off";
        }
        ASSERT_EQ(Status(c.command, c.payload), 0);
        EXPECT_EQ(Status(1, {kReqA}), 0);
    }
}

TEST_F(RfFieldCommands, ReadingARegisterOrSwitchingTheFieldOnAgainLeavesTheCards) {
    HaltTheCard();
    ASSERT_EQ(Status(213, {0x00, 0x14, 0x00}), 0);
    ASSERT_EQ(Status(32, {0x01}), 0) << "on while on";
    EXPECT_EQ(Status(1, {kReqA}), LCEC_REQUEST) << "still halted";
}

TEST_F(RfFieldCommands, TheFieldOffEndsTheTypeBCardsSession) {
    ASSERT_EQ(Status(20, {'B'}), 0);
    typeB.restartsFieldForActiveCard = false;
    ASSERT_EQ(Status(27, {0x00}), 0);
    ASSERT_EQ(Status(28, {}), 0);
    ASSERT_EQ(Status(27, {0x00}), LCEC_REQUEST) << "an active card ignores REQB";
    ASSERT_EQ(Status(213, {0x01, 0x14, 0x80}), 0) << "antenna off";
    EXPECT_EQ(Status(27, {0x01}), LCEC_REQUEST);
    ASSERT_EQ(Status(32, {0x01}), 0);
    EXPECT_EQ(typeBCard->state(), sim::TypeBCard::State::kIdle);
    EXPECT_EQ(Status(27, {0x00}), 0);
}

}  // namespace
