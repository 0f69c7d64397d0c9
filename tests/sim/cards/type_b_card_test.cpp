/*
 * Checks the simulated type B card at ISO/IEC 14443-3 and where it hands over to its 14443-4
 * protocol. It covers the ATQB built from PUPI, application data and protocol info, and the states
 * that REQB, WUPB, ATTRIB and HLTB move the card through. It also checks application resets when
 * the card leaves the active state and the protocol settings ATTRIB takes from the ATQB. Request,
 * Attrib and Halt return whether the card answered, and Transceive passes blocks to its protocol.
 */
#include "sim/cards/type_b_card.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "sim/cards/apdu_script.h"

namespace sim {
namespace {

using State = TypeBCard::State;
using Bytes = std::vector<std::uint8_t>;

TEST(TypeBCardTest, AtqbCarriesPupiApplicationDataAndProtocolInfo) {
    // The ATQB is 50, then four PUPI bytes, four application-data bytes and three protocol-info
    // bytes, 12 in all.
    TypeBCard card({0x01, 0x02, 0x03, 0x04}, {0xA0, 0xA1, 0xA2, 0xA3}, {0x00, 0x81, 0x71});
    EXPECT_EQ(card.Atqb(),
              (Bytes{0x50, 0x01, 0x02, 0x03, 0x04, 0xA0, 0xA1, 0xA2, 0xA3, 0x00, 0x81, 0x71}));
    // The ATTRIB answer here is the single byte 00.
    EXPECT_EQ(card.AttribAnswer(), Bytes{0x00});
    // SetAtqb takes the bytes as given, even 80 of them.
    card.SetAtqb(Bytes(80, 0x50));
    EXPECT_EQ(card.Atqb().size(), 80u);
}

TEST(TypeBCardTest, StateMachineOfRequestWakeUpAttribAndHalt) {
    struct Step {
        const char* what;
        // Captureless lambdas convert to this function pointer, so each step names its command.
        bool (*command)(TypeBCard&);
        bool answers;
        State after;
    };
    auto reqb = [](TypeBCard& c) { return c.Request(false); };
    auto wupb = [](TypeBCard& c) { return c.Request(true); };
    auto attrib = [](TypeBCard& c) { return c.Attrib(8, 0); };
    auto halt = [](TypeBCard& c) { return c.Halt(); };
    // All steps run on one card in order, so each expected state follows from the step before.
    const Step steps[] = {
        {"ATTRIB of an idle card", attrib, false, State::kIdle},
        {"HLTB of an idle card", halt, false, State::kIdle},
        {"REQB wakes it", reqb, true, State::kReady},
        {"REQB again", reqb, true, State::kReady},
        {"ATTRIB", attrib, true, State::kActive},
        {"an active card ignores REQB", reqb, false, State::kActive},
        {"and WUPB", wupb, false, State::kActive},
        {"HLTB", halt, true, State::kHalted},
        {"REQB does not reach a halted card", reqb, false, State::kHalted},
        {"ATTRIB neither", attrib, false, State::kHalted},
        {"WUPB does", wupb, true, State::kReady},
        {"HLTB of a ready card", halt, true, State::kHalted},
    };
    TypeBCard card;
    card.PowerOn();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.command(card), step.answers);
        EXPECT_EQ(card.state(), step.after);
    }
}

TEST(TypeBCardTest, LeavingTheActiveStateResetsTheApplication) {
    // Counts only Reset calls; Process returns an empty ApduAnswer.
    struct CountingApplication : ApduResponder {
        int resets = 0;
        void Reset() override { ++resets; }
        ApduAnswer Process(std::span<const std::uint8_t>) override { return {}; }
    };
    auto application = std::make_shared<CountingApplication>();
    TypeBCard card;
    card.SetApplication(application);
    ASSERT_EQ(card.application(), application.get());
    card.PowerOn();
    // PowerOn resets the application once, HLTB of an active card a second time, and Deactivate a
    // third.
    EXPECT_EQ(application->resets, 1);
    ASSERT_TRUE(card.Request(false));
    ASSERT_TRUE(card.Attrib(8, 0));
    ASSERT_TRUE(card.Halt());
    EXPECT_EQ(application->resets, 2);
    ASSERT_TRUE(card.Request(true));
    ASSERT_TRUE(card.Attrib(8, 0));
    card.Deactivate();
    EXPECT_EQ(card.state(), State::kIdle);
    EXPECT_EQ(application->resets, 3);
}

// The card's block number starts at 1 with each ATTRIB (ISO/IEC 14443-4, rule C), whatever
// the blocks of the session before: the first I-block is answered with number 0, the second
// with 1, and after a new ATTRIB the first again with 0.
TEST(TypeBCardTest, AttribStartsTheProtocolAfresh) {
    TypeBCard card;
    card.PowerOn();
    const Bytes read = {0x02, 0x00, 0xB0, 0x00, 0x00};
    ASSERT_TRUE(card.Request(false));
    ASSERT_TRUE(card.Attrib(8, 0));
    // The empty ApduScript answers 6D 00, after the echoed block number.
    EXPECT_EQ(card.Transceive(read), (Bytes{0x02, 0x6D, 0x00}));
    EXPECT_EQ(card.Transceive(Bytes{0x03, 0x00, 0xB0, 0x00, 0x00}), (Bytes{0x03, 0x6D, 0x00}));
    EXPECT_EQ(card.Transceive(Bytes{0xC2}), Bytes{0xC2}) << "S(DESELECT)";
    EXPECT_EQ(card.state(), State::kHalted);
    // A halted card answers no block.
    EXPECT_EQ(card.Transceive(read), std::nullopt);
    EXPECT_FALSE(card.Request(false)) << "REQB does not reach the deselected card";
    ASSERT_TRUE(card.Request(true));
    ASSERT_TRUE(card.Attrib(8, 0));
    EXPECT_EQ(card.Transceive(read), (Bytes{0x02, 0x6D, 0x00}));
    // Three I-blocks reached the application over both sessions; the one sent while halted did
    // not.
    EXPECT_EQ(card.picc().apdus().size(), 3u);
}

// Protocol info 00 11 C0: FSCI 1 (frames of 24 bytes, so 22 without the EDC), ISO 14443-4,
// FWI 12, no CID (frame options 00).
TEST(TypeBCardTest, ItsProtocolTakesFrameSizeWaitingTimeAndCidFromItsAtqb) {
    TypeBCard card({0x01, 0x02, 0x03, 0x04}, {0x00, 0x00, 0x00, 0x00}, {0x00, 0x11, 0xC0});
    card.PowerOn();
    ASSERT_TRUE(card.Request(false));
    ASSERT_TRUE(card.Attrib(8, 0));
    EXPECT_EQ(card.picc().fsc(), 24u);
    EXPECT_EQ(card.picc().FrameWaitingTime(), std::chrono::microseconds(1'237'258))
        << "256 x 16 x 2^12 / 13.56 MHz";
    // 23 bytes plus 2 of EDC exceed FSC 24, while 22 bytes fit.
    Bytes block(23, 0x00);
    block[0] = 0x02;
    EXPECT_EQ(card.Transceive(block), std::nullopt) << "23 bytes and the EDC: past 24";
    block.pop_back();
    EXPECT_EQ(card.Transceive(block), (Bytes{0x02, 0x6D, 0x00}));
    EXPECT_EQ(card.Transceive(Bytes{0x0B, 0x00, 0x00, 0xB0, 0x00, 0x00}), std::nullopt)
        << "a block with a CID";
}

}  // namespace
}  // namespace sim
