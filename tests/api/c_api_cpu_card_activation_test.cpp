#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "api/field_bench.h"
#include "korvicard/KorviCardDriver.h"
#include "support/byte_concat.h"

// Activation of a CPU card by the blocks that reach it: a type B card (ATTRIB) starts its
// protocol afresh as a type A card does at RATS, with the frame size and waiting time its
// ATQB announces; a command chain broken before the card's answer is kept from every command
// the card could join to the part it holds, the reader's own APDUs too, until the card has
// dropped it; and the resets that reach a card still in its block protocol, where it answers
// no request.

namespace {

using test_bytes::Bytes;
using test_bytes::Concat;

enum class Card { kA, kB };

const char* Name(Card card) { return card == Card::kA ? "type A" : "type B"; }

bool Activate(int handle, Card card) {
    if (card == Card::kA) return ResetCardInItsBlockProtocol(handle);
    return KorviCardSetCardType(handle, 'B') == 1 && ActivateTypeB(handle);
}

sim::Iso14443_4Picc& Picc(FieldBench& bench, Card card) {
    return card == Card::kA ? bench.typeACard->picc() : bench.typeBCard->picc();
}

// A 100-byte command goes in two blocks (type A: 62 bytes a block with its CID, type B: 63).
// The card takes the first and acknowledges it; the second and both tries after it are lost:
// the card holds the first part.
void BreakACommandChain(FieldBench& bench, Card card) {
    Picc(bench, card).LoseNextFrames(3, 1);
    ASSERT_EQ(SendCos(bench.handle, Command(100, 0x00)), std::nullopt);
    ASSERT_EQ(Picc(bench, card).framesReceived().back()[0] & 0xF2, 0x12) << "a chained block";
}

// The reader's own APDU (mode 7) would be joined to the part of the command the card holds
// and run as one corrupted command: it is refused with the block layer's code, and nothing
// reaches the reader, until the card has dropped the part. S(DESELECT), which the card
// answers, makes it drop the part; woken again, the card takes the reader's APDU alone.
TEST(ABrokenCommandChain, KeepsTheReadersOwnApduFromTheCard) {
    for (const Card card : {Card::kA, Card::kB}) {
        SCOPED_TRACE(Name(card));
        FieldBench bench;
        const int h = bench.handle;
        ASSERT_TRUE(Activate(h, card));
        BreakACommandChain(bench, card);
        const Bytes y = Command(6, 0x40);

        bench.ClearRequests();
        EXPECT_EQ(SendThroughReader(h, 7, y), 0);
        EXPECT_EQ(KorviCardGetErrorCode(h), 0xF4);
        EXPECT_TRUE(bench.Commands().empty()) << "nothing sent";
        EXPECT_TRUE(Picc(bench, card).apdus().empty()) << "no command ran";

        KorviCardParam record{};
        ASSERT_EQ(KorviCardDeselectCpuCard(h, &record), 1);
        if (card == Card::kA) {
            ASSERT_EQ(KorviCardGetCardNo(h, 0x52, &record), 1);
        } else {
            ASSERT_EQ(KorviCardRequestB(h, 1, &record), 1);
            ASSERT_EQ(KorviCardSelectB(h, &record), 1);
        }
        EXPECT_EQ(SendThroughReader(h, 7, y), 1);
        EXPECT_EQ(Picc(bench, card).apdus(), std::vector<Bytes>{y});
    }
}

// A type B card's activation, ATTRIB, starts its protocol afresh (ISO/IEC 14443-4, rule C):
// the card drops what it held, and the refusal ends. Readers differ in how they reach a card
// still active: one restarts the field before its request, one sends REQB into the field as
// it stands, where only S(DESELECT) and then the wake-up request WUPB reach the card. Either
// way the next command goes as I(0), 02, and runs alone.
TEST(ABrokenCommandChain, EndsWithTheTypeBCardsActivation) {
    struct Reader {
        const char* habit;
        bool restartsField;
    };
    for (const Reader& r : {Reader{"restarts the field", true}, Reader{"REQB as it is", false}}) {
        SCOPED_TRACE(r.habit);
        FieldBench bench;
        bench.typeB.restartsFieldForActiveCard = r.restartsField;
        const int h = bench.handle;
        ASSERT_TRUE(Activate(h, Card::kB));
        BreakACommandChain(bench, Card::kB);
        const Bytes y = Command(6, 0x40);
        EXPECT_EQ(SendCos(h, y), std::nullopt);
        EXPECT_EQ(KorviCardGetErrorCode(h), 0xF4);

        KorviCardParam record{};
        if (r.restartsField) {
            ASSERT_EQ(KorviCardRequestB(h, 0, &record), 1);
            ASSERT_EQ(KorviCardSelectB(h, &record), 1);
        } else {
            EXPECT_EQ(KorviCardRequestB(h, 0, &record), 0) << "the active card ignores REQB";
            ASSERT_TRUE(ActivateTypeB(h));
        }
        EXPECT_EQ(SendCos(h, y), AnswerTo(y));
        const sim::Iso14443_4Picc& picc = bench.typeBCard->picc();
        EXPECT_EQ(picc.framesReceived().back(), Concat({{0x02}, y}));
        EXPECT_EQ(picc.apdus(), std::vector<Bytes>{y});
    }
}

// The frame size and waiting time of a type B card come from the protocol info of its ATQB
// (ISO/IEC 14443-3), not from the ATS of a type A card activated before it (FSC 256, FWI 7,
// CID). FSCI 1 is a frame of 24 bytes: 21 INF bytes after the PCB and before the EDC, so a
// 23-byte command goes chained, 12 and 21 bytes, then 03 and 2. FWI 12 is an FWT of 1.24 s,
// the wait of a card working 1.1 s; that card takes a CID (frame option 1), so its blocks
// carry CID 0, the CID of the reader's ATTRIB. An answer that is no ATQB gives the defaults:
// FSC 32 (29 INF bytes), FWI 4, no CID.
TEST(TypeBActivation, TakesFrameSizeAndWaitingTimeFromTheAtqb) {
    struct Case {
        const char* what;
        std::array<std::uint8_t, 3> protocolInfo;
        Bytes atqb;  // when not empty, the answer to the request instead of the ATQB
        std::chrono::milliseconds cardTime;
        std::size_t apduSize;
        bool cid;
        std::vector<std::size_t> blocks;  // INF bytes of each block the card receives
    };
    const Case cases[] = {
        {"frame size 24", {0x00, 0x11, 0x70}, {}, {}, 23, false, {21, 2}},
        {"FWI 12", {0x00, 0x81, 0xC1}, {}, std::chrono::milliseconds(1100), 5, true, {5}},
        {"no ATQB", {0x00, 0x81, 0x70}, {0x50, 0x01, 0x02}, {}, 40, false, {29, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FieldBench bench;
        const int h = bench.handle;
        ASSERT_TRUE(Activate(h, Card::kA));
        const auto card = std::make_shared<sim::TypeBCard>(
            std::array<std::uint8_t, 4>{0x01, 0x02, 0x03, 0x04},
            std::array<std::uint8_t, 4>{0x00, 0x00, 0x00, 0x00}, c.protocolInfo);
        card->SetApplication(bench.application);
        if (!c.atqb.empty()) card->SetAtqb(c.atqb);
        bench.typeB.Present(card);
        ASSERT_EQ(KorviCardSetCardType(h, 'B'), 1);
        KorviCardParam record{};
        ASSERT_EQ(KorviCardRequestB(h, 0, &record), 1);
        ASSERT_EQ(KorviCardSelectB(h, &record), 1);
        card->picc().SetCommandTime(c.cardTime);

        const Bytes apdu = Command(c.apduSize, 0x10);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(SendCos(h, apdu), AnswerTo(apdu));
        EXPECT_GE(std::chrono::steady_clock::now() - start, c.cardTime);
        std::vector<Bytes> expected;
        std::size_t offset = 0;
        for (std::size_t i = 0; i < c.blocks.size(); ++i) {
            const bool chained = i + 1 < c.blocks.size();
            const auto pcb =
                static_cast<std::uint8_t>((chained ? 0x12 : 0x02) | (c.cid ? 0x08 : 0) | (i & 1));
            const Bytes header = c.cid ? Bytes{pcb, 0x00} : Bytes{pcb};
            const auto from = apdu.begin() + static_cast<std::ptrdiff_t>(offset);
            expected.push_back(
                Concat({header, Bytes(from, from + static_cast<std::ptrdiff_t>(c.blocks[i]))}));
            offset += c.blocks[i];
        }
        EXPECT_EQ(card->picc().framesReceived(), expected);
    }
}

// After a failed exchange the card may still run its block protocol, where it answers no
// request (REQA, REQB) and no second RATS: KorviCardResetCpuCard fails with code 6. The way
// that reaches every card: S(DESELECT), which halts a card in its protocol; the wake-up
// request (WUPA 52, WUPB), which a halted card answers; then RATS or ATTRIB. With the
// S(DESELECT) lost on its way the card is still in its protocol and answers no wake-up: the
// caller goes round once more. With the answer to it lost the card is halted all the same.
TEST(TheResetThatReachesEveryCard, BringsBackACardStillInItsBlockProtocol) {
    enum class Loss { kNone, kDeselect, kDeselectAnswer };
    struct Case {
        const char* what;
        Loss loss;
        int rounds;
    };
    const Case cases[] = {
        {"nothing lost", Loss::kNone, 1},
        {"S(DESELECT) lost", Loss::kDeselect, 2},
        {"its answer lost", Loss::kDeselectAnswer, 1},
    };
    for (const Card card : {Card::kA, Card::kB}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << Name(card) << ", " << c.what);
            FieldBench bench;
            bench.typeB.restartsFieldForActiveCard = false;
            const int h = bench.handle;
            ASSERT_TRUE(Activate(h, card));
            sim::Iso14443_4Picc& picc = Picc(bench, card);
            picc.LoseNextFrames(3);
            ASSERT_EQ(SendCos(h, Command(5, 0x10)), std::nullopt);
            picc.LoseNextFrames(0);

            KorviCardParam record{};
            if (card == Card::kA) {
                EXPECT_EQ(KorviCardResetCpuCard(h, &record), 0);
                EXPECT_EQ(KorviCardGetErrorCode(h), 6);
                EXPECT_EQ(KorviCardResetCpuCardNoGetCardNo(h, &record), 0);
            } else {
                EXPECT_EQ(KorviCardRequestB(h, 0, &record), 0);
                EXPECT_EQ(KorviCardGetErrorCode(h), 6);
            }
            if (c.loss == Loss::kDeselect) picc.LoseNextFrames(1);
            if (c.loss == Loss::kDeselectAnswer) {
                bench.reader.QueueFault({sim::FaultKind::kNoReply});
            }
            int rounds = 1;
            while (!(card == Card::kA ? ResetCardInItsBlockProtocol(h) : ActivateTypeB(h))) {
                ASSERT_LT(rounds++, 2);
            }
            EXPECT_EQ(rounds, c.rounds);
            const Bytes z = Command(7, 0x30);
            EXPECT_EQ(SendCos(h, z), AnswerTo(z));
        }
    }
}

}  // namespace
