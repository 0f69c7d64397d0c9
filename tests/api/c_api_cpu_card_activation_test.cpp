#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "api/field_bench.h"
#include "korvicard/KorviCardDriver.h"
#include "support/byte_concat.h"

// Activation of a CPU card by the blocks that reach it: a type B card (ATTRIB) starts its
// protocol afresh as a type A card does at RATS, with the frame size and waiting time its
// ATQB announces; a card that may hold a part of a command (a chain broken before the card's
// answer, the layer's or the reader's own, or a frame it reads as an I-block with chaining) is
// kept from every command it could join to that part, the reader's own APDUs too, until it
// has dropped it; and the resets that reach a card still in its block protocol, where it
// answers no request.

namespace {

using test_bytes::Bytes;
using test_bytes::Concat;

enum class Card { kA, kB };

const char* Name(Card card) { return card == Card::kA ? "type A" : "type B"; }

char Letter(Card card) { return card == Card::kA ? 'A' : 'B'; }

bool Activate(int handle, Card card) {
    if (KorviCardSetCardType(handle, Letter(card)) != 1) return false;
    return card == Card::kA ? ResetCardInItsBlockProtocol(handle) : ActivateTypeB(handle);
}

sim::Iso14443_4Picc& Picc(FieldBench& bench, Card card) {
    return card == Card::kA ? bench.typeACard->picc() : bench.typeBCard->picc();
}

// Cards in place of the bench's, answering by its application.
void PresentTypeACard(FieldBench& bench, sim::AtsParameters ats) {
    bench.typeACard = std::make_shared<sim::TypeACpuCard>(bench.application, ats);
    bench.field.PresentTypeA(bench.typeACard);
}
void PresentTypeBCard(FieldBench& bench, std::array<std::uint8_t, 3> protocolInfo) {
    bench.typeBCard = std::make_shared<sim::TypeBCard>(
        std::array<std::uint8_t, 4>{0x1B, 0x2C, 0x3D, 0x4E},
        std::array<std::uint8_t, 4>{0x00, 0x00, 0x00, 0x00}, protocolInfo);
    bench.typeBCard->SetApplication(bench.application);
    bench.typeB.Present(bench.typeBCard);
}

// The last frame the card took reads as an I-block with chaining (ISO/IEC 14443-4: PCB
// 000C CN1b, C set): the card holds its INF as the first part of a command.
bool TookAChainedIBlock(const sim::Iso14443_4Picc& picc) {
    return !picc.framesReceived().empty() && (picc.framesReceived().back()[0] & 0xF2) == 0x12;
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

// A reader whose Mifare write (this command, its data from byte `offset` of the request) a
// Mifare card beside the CPU card acknowledges: the data goes into the field in a frame of its
// own, the first block of it, which the CPU card hears.
void WriteBesideTheCpuCard(FieldBench& bench, std::uint8_t command, std::size_t offset) {
    bench.reader.SetHandler(command, [&bench, offset](const sim::Request& request) {
        const std::span<const std::uint8_t> data(request.payload);
        bench.typeACard->Transceive(
            data.subspan(offset, std::min<std::size_t>(16, data.size() - offset)));
        return sim::Reply::Ok();
    });
}

// 16 bytes of data whose first block reads as an I-block with chaining and CID 0, and whose
// fifth byte is the XOR of the first four (as the manufacturer block wants).
KorviCardParam ChainedBlockData() {
    KorviCardParam record{};
    const std::uint8_t data[] = {0x1B, 0x00, 0x11, 0x22, 0x1B ^ 0x11 ^ 0x22, 0x55};
    std::memcpy(record.arrBuffer, data, sizeof data);
    record.nBufferSize = 16;
    return record;
}

// Ways a card in its block protocol comes to hold a part of a command outside the layer's
// own exchanges. A reader that carries an APDU itself chains it to the card's frame size (32
// bytes: 29 INF bytes a block, no CID) and gives up when a block is lost: the card keeps the
// first 29 bytes. PWD_AUTH of an NTAG (1B and the password) reads as an I-block with chaining
// and a CID byte, the password's first byte, here CID 0: the card keeps the rest and answers
// R(ACK) with its CID, two bytes that the reader takes for the PACK. The caller's own frame
// in mode 4, or in mode 0, which has the bytes of the long form and is passed on as it is. A
// Mifare write whose data block starts with 1B 00, heard by the CPU card beside the Mifare
// card that takes it. Each time the next COS command, 80 50 00 00 04, would be joined to that
// part and its answer returned as success: it is refused with the block layer's code, nothing
// is sent, and once the card is activated again it runs alone.
TEST(APartOfACommandTheCardMayHold, KeepsEveryCommandFromTheCardUntilItsActivation) {
    struct Case {
        const char* what;
        Card card;
        bool framesOf32Bytes;
        std::function<int(FieldBench&)> leavePart;  // the export's result
        int result;
    };
    const auto readerChains = [](Card card, int mode) {
        return [card, mode](FieldBench& bench) {
            Picc(bench, card).LoseNextFrames(1, 1);
            return SendThroughReader(bench.handle, mode, Command(60, 0x00));
        };
    };
    const Case cases[] = {
        {"the reader's chain of a mode 7 APDU broken", Card::kA, true, readerChains(Card::kA, 7),
         0},
        {"the reader's chain of a mode 1 APDU broken", Card::kB, true, readerChains(Card::kB, 1),
         0},
        {"NTAG PWD_AUTH", Card::kA, false,
         [](FieldBench& bench) {
             const unsigned char password[] = {0x00, 0x11, 0x22, 0x33};
             return KorviCardNtagPwdAuth(bench.handle, password, sizeof password);
         },
         1},
        {"the caller's I-block with chaining in mode 4", Card::kA, false,
         [](FieldBench& bench) {
             return SendThroughReader(bench.handle, 4, {0x1A, 0x00, 0x80, 0x50, 0x00});
         },
         1},
        {"the caller's I-block with chaining in mode 0", Card::kB, false,
         [](FieldBench& bench) {
             return SendThroughReader(bench.handle, 0, {0x12, 0x80, 0x50});
         },
         1},
        {"a Mifare write", Card::kA, false,
         [](FieldBench& bench) {
             WriteBesideTheCpuCard(bench, 7, 1);
             KorviCardParam record = ChainedBlockData();
             return KorviCardWrite(bench.handle, 4, &record);
         },
         1},
        {"a manufacturer block write", Card::kA, false,
         [](FieldBench& bench) {
             WriteBesideTheCpuCard(bench, 37, 0);
             KorviCardParam record = ChainedBlockData();
             return KorviCardWriteBlock0(bench.handle, &record);
         },
         1},
        {"a write of the reader's data command", Card::kA, false,
         [](FieldBench& bench) {
             WriteBesideTheCpuCard(bench, 52, 3);
             KorviCardParam record = ChainedBlockData();
             return KorviCardWriteData(bench.handle, 4, 0, 1, &record);
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FieldBench bench;
        if (c.framesOf32Bytes) {
            PresentTypeACard(bench, {2, std::nullopt, 0x70, 0x02, {}});
            PresentTypeBCard(bench, {0x00, 0x21, 0x70});
        }
        const int h = bench.handle;
        ASSERT_TRUE(Activate(h, c.card));
        sim::Iso14443_4Picc& picc = Picc(bench, c.card);
        EXPECT_EQ(c.leavePart(bench), c.result);
        ASSERT_TRUE(TookAChainedIBlock(picc));
        ASSERT_TRUE(picc.apdus().empty());

        const Bytes z = {0x80, 0x50, 0x00, 0x00, 0x04};
        bench.ClearRequests();
        EXPECT_EQ(SendCos(h, z), std::nullopt);
        EXPECT_EQ(KorviCardGetErrorCode(h), 0xF4);
        EXPECT_TRUE(bench.Commands().empty()) << "nothing sent";
        EXPECT_TRUE(picc.apdus().empty()) << "no command ran";

        ASSERT_TRUE(Activate(h, c.card));
        EXPECT_EQ(SendCos(h, z), AnswerTo(z));
        EXPECT_EQ(picc.apdus(), std::vector<Bytes>{z});
    }
}

// A type A card and a type B card in one field, behind a reader that changes its protocol
// without resetting the field: the card of the other type hears nothing meanwhile and keeps
// its state. Both cards take CIDs, CID 0 here, so each takes the other's blocks too. One card
// holds a part of a command (its chain broken); the other is activated and takes commands;
// back on the first card's protocol the next command is refused, nothing sent, until that
// card is activated again.
TEST(APartOfACommandTheCardMayHold, StaysWithItsCardWhileTheOtherTypeIsActivated) {
    for (const Card held : {Card::kA, Card::kB}) {
        const Card other = held == Card::kA ? Card::kB : Card::kA;
        SCOPED_TRACE(::testing::Message() << "part held by the " << Name(held) << " card");
        FieldBench bench;
        bench.field.restartsOnProtocolChange = false;
        PresentTypeBCard(bench, {0x00, 0x81, 0x71});
        const int h = bench.handle;
        ASSERT_TRUE(Activate(h, held));
        BreakACommandChain(bench, held);
        ASSERT_TRUE(Activate(h, other));
        const Bytes y = Command(6, 0x40);
        EXPECT_EQ(SendCos(h, y), AnswerTo(y));
        EXPECT_EQ(Picc(bench, other).apdus(), std::vector<Bytes>{y});

        ASSERT_EQ(KorviCardSetCardType(h, Letter(held)), 1);
        const Bytes z = {0x80, 0x50, 0x00, 0x00, 0x04};
        bench.ClearRequests();
        EXPECT_EQ(SendCos(h, z), std::nullopt);
        EXPECT_EQ(KorviCardGetErrorCode(h), 0xF4);
        EXPECT_TRUE(bench.Commands().empty()) << "nothing sent";
        EXPECT_TRUE(Picc(bench, held).apdus().empty()) << "no command ran";

        ASSERT_TRUE(Activate(h, held));
        EXPECT_EQ(SendCos(h, z), AnswerTo(z));
        EXPECT_EQ(Picc(bench, held).apdus(), std::vector<Bytes>{z});
    }
}

// The field switched off and on resets every card in it: the part a card held is gone. Woken
// again, the card takes the reader's own APDU (the reader sends RATS first) alone.
TEST(APartOfACommandTheCardMayHold, GoesWithAResetOfTheField) {
    FieldBench bench;
    const int h = bench.handle;
    ASSERT_TRUE(Activate(h, Card::kA));
    BreakACommandChain(bench, Card::kA);
    ASSERT_EQ(KorviCardSetRfOnOff(h, 0), 1);
    ASSERT_EQ(KorviCardSetRfOnOff(h, 1), 1);
    KorviCardParam record{};
    ASSERT_EQ(KorviCardGetCardNo(h, 0x52, &record), 1);
    const Bytes z = Command(6, 0x40);
    EXPECT_EQ(SendThroughReader(h, 7, z), 1);
    EXPECT_EQ(bench.typeACard->picc().apdus(), std::vector<Bytes>{z});
}

// The frame size and waiting time of a type B card come from the protocol info of its ATQB
// (ISO/IEC 14443-3), not from the ATS of a type A card activated before it (FSC 256, FWI 7,
// CID), also when the reader passes the answer on with bytes after the ATQB (its CRC). FSCI 1
// is a frame of 24 bytes: 21 INF bytes after the PCB and before the EDC, so a 23-byte command
// goes chained, 12 and 21 bytes, then 03 and 2. FWI 12 is an FWT of 1.24 s,
// the wait of a card working 1.1 s; that card takes a CID (frame option 1), so its blocks
// carry CID 0, the CID of the reader's ATTRIB. An answer that is no ATQB gives the defaults:
// FSC 32 (29 INF bytes), FWI 4, no CID.
TEST(TypeBActivation, TakesFrameSizeAndWaitingTimeFromTheAtqb) {
    struct Case {
        const char* what;
        std::array<std::uint8_t, 3> protocolInfo;
        Bytes atqb;   // when not empty, the answer to the request instead of the ATQB
        Bytes after;  // bytes the reader passes on after the ATQB
        std::chrono::milliseconds cardTime;
        std::size_t apduSize;
        bool cid;
        std::vector<std::size_t> blocks;  // INF bytes of each block the card receives
    };
    const Case cases[] = {
        {"frame size 24", {0x00, 0x11, 0x70}, {}, {}, {}, 23, false, {21, 2}},
        {"frame size 24, the ATQB's CRC after it",
         {0x00, 0x11, 0x70},
         {},
         {0x5D, 0xA7},
         {},
         23,
         false,
         {21, 2}},
        {"FWI 12", {0x00, 0x81, 0xC1}, {}, {}, std::chrono::milliseconds(1100), 5, true, {5}},
        {"no ATQB", {0x00, 0x81, 0x70}, {0x50, 0x01, 0x02}, {}, {}, 40, false, {29, 11}},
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
        card->SetAtqb(Concat({card->Atqb(), c.after}));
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
