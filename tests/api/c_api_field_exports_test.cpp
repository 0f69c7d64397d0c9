#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "api/field_bench.h"
#include "korvicard/KorviCardDriver.h"
#include "support/byte_concat.h"

// Every export that makes the reader or one of its modules send anything into the RF field,
// other than the block layer's own blocks, may have reset, halted, deselected or woken the
// CPU card, or moved its block number with blocks of the reader's own. The layer then no
// longer knows the card's number: its next exchange tries nothing again before the card's
// first answer, since an R(NAK) could bring back the answer to another command (ISO/IEC
// 14443-4, rule 11) and an R(ACK) the command a second time (rules 12 and 6). A block lost
// either way fails that exchange, and the card runs the command at most once.
//
// Each case activates the card (type A: RATS, blocks with CID 0; type B: ATTRIB, no CID),
// exchanges X (I(0): 0A 00 or 02; the card answers with number 0), calls the export, then
// loses Z's block on its way to the card or Z's answer on its way back. Z goes as I(1) (0B
// 00 or 03; I(0) after an export that activated the card itself) and nothing follows it.
// Exports that send nothing into the field (the buzzer, the reader's key memory and
// settings, a Mifare frame, which a card in its block protocol ignores) keep the layer in
// step: the loss is recovered with R(NAK) (BB 00 or B3, rule 4), the card answering R(ACK)
// and taking Z again (rules 12, 6) or sending Z's answer again (rule 11). Afterwards the
// resets that reach a card in any state bring the card back.

namespace {

using test_bytes::Bytes;
using test_bytes::Concat;

enum class Card { kA, kB };
enum class Loss { kBlock, kAnswer };

struct ExportCase {
    const char* name;
    Card card;
    std::function<void(int handle)> call;
    bool reachesField;
    // The card still runs its block protocol after the export, so its answer can be lost.
    bool cardKeepsProtocol;
    // The block number Z goes with: 1 after X, 0 when the export itself activated the card.
    std::uint8_t zNumber = 1;
};

const std::vector<ExportCase>& Cases() {
    static const std::vector<ExportCase> cases = {
        // Type A, the card still in its block protocol, which ignores what the reader sent.
        {"Request", Card::kA,
         [](int h) {
             KorviCardParam r{};
             KorviCardRequest(h, 0x26, &r);
         },
         true, true},
        {"WakeUpRequest", Card::kA,
         [](int h) {
             KorviCardParam r{};
             KorviCardRequest(h, 0x52, &r);
         },
         true, true},
        {"Anticoll", Card::kA,
         [](int h) {
             KorviCardParam r{};
             KorviCardAnticoll(h, &r);
         },
         true, true},
        {"Select", Card::kA,
         [](int h) {
             KorviCardParam r{};
             const std::uint8_t uid[] = {0x5A, 0x11, 0x22, 0x33};
             std::memcpy(r.arrCardNo, uid, sizeof uid);
             KorviCardSelect(h, &r);
         },
         true, true},
        {"Halt", Card::kA, [](int h) { KorviCardHalt(h); }, true, true},
        {"GetCardNo", Card::kA,
         [](int h) {
             KorviCardParam r{};
             KorviCardGetCardNo(h, 0x52, &r);
         },
         true, true},
        {"GetCardNoEx", Card::kA,
         [](int h) {
             KorviCardParam r{};
             KorviCardGetCardNoEx(h, 0x52, 0, 0, 0, &r);
         },
         true, true},
        {"ReadData", Card::kA,
         [](int h) {
             KorviCardParam r{};
             KorviCardReadData(h, 0x52, 4, 1, 0, 0x60, &r);
         },
         true, true},
        {"FelicaPolling", Card::kA,
         [](int h) {
             KorviCardParam r{};
             KorviCardFelicaPolling(h, 0, &r);
         },
         true, true},
        {"StringCommandHalt", Card::kA,
         [](int h) {
             char output[256] = {};
             const char text[] = "0,0,0,Halt,0";
             KorviCardExecStringCommand(h, text, sizeof text - 1, output, sizeof output);
         },
         true, true},
        {"RfRegisterWrite", Card::kA, [](int h) { KorviCardReadWriteRfRegister(h, 1, 0x11, 0x3D); },
         true, true},
        {"ApduTheReaderCarries", Card::kA, [](int h) { SendThroughReader(h, 1, Command(6, 0x20)); },
         true, true},
        {"CallersOwnIBlock", Card::kA,
         [](int h) {
             SendThroughReader(h, 4, {0x02, 0x00, 0xB0, 0x00, 0x00});
         },
         true, true},
        // Type A, the card reset, halted or deselected.
        {"SetCardType", Card::kA, [](int h) { KorviCardSetCardType(h, 'A'); }, true, false},
        {"RfOffAndOn", Card::kA,
         [](int h) {
             KorviCardSetRfOnOff(h, 0);
             KorviCardSetRfOnOff(h, 1);
         },
         true, false},
        {"ResetRfIc", Card::kA, [](int h) { KorviCardResetRfIc(h); }, true, false},
        {"ResetMcu", Card::kA, [](int h) { KorviCardResetMcu(h); }, true, false},
        {"AntennaRegisterOffAndOn", Card::kA,
         [](int h) {
             KorviCardReadWriteRfRegister(h, 1, 0x14, 0x80);
             KorviCardReadWriteRfRegister(h, 1, 0x14, 0x83);
         },
         true, false},
        {"DeselectCpuCard", Card::kA,
         [](int h) {
             KorviCardParam r{};
             KorviCardDeselectCpuCard(h, &r);
         },
         true, false},
        // Type B, the card in a session the reader or its identity module started and ran.
        {"GetTwoIdInfo", Card::kB,
         [](int h) {
             TwoIdInfoParam info{};
             KorviCardGetTwoIdInfo(h, &info);
         },
         true, true},
        {"SendSamvCommand", Card::kB,
         [](int h) {
             KorviCardParam r{};
             const std::uint8_t read[] = {0xAA, 0xAA, 0xAA, 0x96, 0x69,
                                          0x00, 0x03, 0x30, 0x10, 0x23};
             std::memcpy(r.arrCosSendBuffer, read, sizeof read);
             r.unCosSendBufferLength = sizeof read;
             KorviCardSendSamvCommand(h, &r);
         },
         true, true},
        {"ApduTheReaderCarriesTypeB", Card::kB,
         [](int h) {
             SendThroughReader(h, 7, {0x00, 0x84, 0x00, 0x00, 0x08});
         },
         true, true},
        {"GetTwoGenerationIDCardNo", Card::kB,
         [](int h) {
             char text[64] = {};
             KorviCardGetTwoGenerationIDCardNo(h, text, sizeof text);
         },
         true, true, 0},
        {"GetTwoGenerationIDDnNo", Card::kB,
         [](int h) {
             char text[128] = {};
             KorviCardGetTwoGenerationIDDnNo(h, text, sizeof text);
         },
         true, true},
        // Type B, the card left ready, halted or reset.
        {"RequestB", Card::kB,
         [](int h) {
             KorviCardParam r{};
             KorviCardRequestB(h, 0, &r);
         },
         true, false},
        {"HaltB", Card::kB, [](int h) { KorviCardHaltB(h); }, true, false},
        {"SetCardTypeB", Card::kB, [](int h) { KorviCardSetCardType(h, 'B'); }, true, false},
        // Nothing into the field.
        {"Beep", Card::kA, [](int h) { KorviCardBeep(h, 10); }, false, true},
        {"LoadKey", Card::kA,
         [](int h) {
             KorviCardParam r{};
             KorviCardLoadKey(h, 0x60, 1, &r);
         },
         false, true},
        {"MifareRead", Card::kA,
         [](int h) {
             KorviCardParam r{};
             KorviCardRead(h, 4, &r);
         },
         false, true},
        {"GetDeviceNo", Card::kA,
         [](int h) {
             char text[32] = {};
             KorviCardGetDeviceNo(h, text, sizeof text);
         },
         false, true},
        {"RfRegisterRead", Card::kA, [](int h) { KorviCardReadWriteRfRegister(h, 0, 0x14, 0); },
         false, true},
        {"SetLedStatus", Card::kA, [](int h) { KorviCardSetLedStatus(h, 1); }, false, true},
        {"GetSamvPowerStatus", Card::kB,
         [](int h) {
             int status = 0;
             KorviCardGetSamvPowerStatus(h, &status);
         },
         false, true},
    };
    return cases;
}

using Param = std::pair<std::size_t, Loss>;

std::vector<Param> Params() {
    std::vector<Param> params;
    for (std::size_t i = 0; i < Cases().size(); ++i) {
        params.emplace_back(i, Loss::kBlock);
        if (Cases()[i].cardKeepsProtocol) params.emplace_back(i, Loss::kAnswer);
    }
    return params;
}

std::string ParamName(const ::testing::TestParamInfo<Param>& info) {
    return std::string(Cases()[info.param.first].name) +
           (info.param.second == Loss::kBlock ? "_BlockLost" : "_AnswerLost");
}

bool Activate(int handle, Card card) {
    if (card == Card::kA) {
        KorviCardParam record{};
        return KorviCardResetCpuCard(handle, &record) == 1;
    }
    return KorviCardSetCardType(handle, 'B') == 1 && ActivateTypeB(handle);
}

class EveryExportThatReachesTheField : public ::testing::TestWithParam<Param> {};

TEST_P(EveryExportThatReachesTheField, LeavesTheBlockLayerNotInStep) {
    const ExportCase& c = Cases()[GetParam().first];
    const Loss loss = GetParam().second;
    FieldBench bench;
    const int h = bench.handle;
    ASSERT_TRUE(Activate(h, c.card));
    const Bytes x = Command(5, 0x10);
    const Bytes z = Command(7, 0x30);
    ASSERT_EQ(SendCos(h, x), AnswerTo(x));

    bench.ClearRequests();
    c.call(h);
    ASSERT_FALSE(bench.Commands().empty()) << "the export reached the reader";

    sim::Iso14443_4Picc& picc =
        c.card == Card::kA ? bench.typeACard->picc() : bench.typeBCard->picc();
    const auto runsOfZ = [&] { return std::count(picc.apdus().begin(), picc.apdus().end(), z); };
    if (loss == Loss::kBlock) picc.LoseNextFrames(1);
    if (loss == Loss::kAnswer) bench.reader.QueueFault({sim::FaultKind::kNoReply});
    bench.ClearRequests();
    const std::optional<Bytes> result = SendCos(h, z);

    const Bytes zBlock =
        c.card == Card::kA
            ? Concat({{0x00, 0x09, static_cast<std::uint8_t>(0x0A | c.zNumber), 0x00}, z})
            : Concat({{0x00, 0x08, static_cast<std::uint8_t>(0x02 | c.zNumber)}, z});
    if (c.reachesField) {
        EXPECT_EQ(result, std::nullopt);
        EXPECT_EQ(bench.CpuPayloads(), std::vector<Bytes>{zBlock}) << "Z's block and no R-block";
        EXPECT_LE(runsOfZ(), 1);
    } else {
        EXPECT_EQ(result, AnswerTo(z));
        const Bytes nak =
            c.card == Card::kA ? Bytes{0x00, 0x02, 0xBB, 0x00} : Bytes{0x00, 0x01, 0xB3};
        const std::vector<Bytes> asked = loss == Loss::kBlock
                                             ? std::vector<Bytes>{zBlock, nak, zBlock}
                                             : std::vector<Bytes>{zBlock, nak};
        EXPECT_EQ(bench.CpuPayloads(), asked) << "R(NAK), then Z again or Z's answer again";
        EXPECT_EQ(runsOfZ(), 1);
    }
    bench.reader.ClearFaults();
    picc.LoseNextFrames(0);  // a loss a card out of its protocol never met

    ASSERT_TRUE(c.card == Card::kA ? ResetCardInItsBlockProtocol(h) : ActivateTypeB(h));
    EXPECT_EQ(SendCos(h, z), AnswerTo(z));
}

INSTANTIATE_TEST_SUITE_P(TableOfExports, EveryExportThatReachesTheField,
                         ::testing::ValuesIn(Params()), ParamName);

// The identity module's read of a type B card, by the blocks that reach the card. ATTRIB:
// the card's number is 1; X goes as 02 and the card answers with 0, so the layer's next block
// is 03. The module's read has the reader restart the field and send REQB and ATTRIB (the
// card's number 1 again), then its SELECT (02) and READ BINARY (03): the card is at 1, where
// the layer's 03 would find it after an odd count of blocks. Z goes as 03: lost on its way,
// or the card runs it (now at 0) and its answer is lost. Nothing more reaches the card: an
// R(NAK) B3 would bring back the module's READ BINARY answer as Z's (rule 11), or an R(ACK)
// A2 and with it Z a second time (rules 12 and 6).
TEST(CpuCardReachedOutsideTheBlockLayer, TheIdentityModulesReadOfATypeBCard) {
    struct Sequence {
        const char* name;
        Loss loss;
        Bytes pcbs;
        std::size_t zRuns;
    };
    const Sequence sequences[] = {
        {"Z's block lost", Loss::kBlock, {0x02, 0x02, 0x03}, 0},
        {"Z's answer lost", Loss::kAnswer, {0x02, 0x02, 0x03, 0x03}, 1},
    };
    for (const Sequence& s : sequences) {
        SCOPED_TRACE(s.name);
        FieldBench bench;
        const int h = bench.handle;
        ASSERT_TRUE(Activate(h, Card::kB));
        const Bytes x = Command(5, 0x10);
        const Bytes z = Command(7, 0x30);
        ASSERT_EQ(SendCos(h, x), AnswerTo(x));
        TwoIdInfoParam info{};
        ASSERT_EQ(KorviCardGetTwoIdInfo(h, &info), 1);
        sim::Iso14443_4Picc& picc = bench.typeBCard->picc();
        if (s.loss == Loss::kBlock) picc.LoseNextFrames(1);
        if (s.loss == Loss::kAnswer) bench.reader.QueueFault({sim::FaultKind::kNoReply});
        EXPECT_EQ(SendCos(h, z), std::nullopt);
        Bytes pcbs;
        for (const Bytes& frame : picc.framesReceived()) pcbs.push_back(frame[0]);
        EXPECT_EQ(pcbs, s.pcbs);
        ASSERT_GE(picc.apdus().size(), 3u);
        EXPECT_EQ(picc.apdus()[1], (Bytes{0x00, 0xA4, 0x00, 0x00, 0x02, 0x60, 0x11}));
        EXPECT_EQ(static_cast<std::size_t>(std::count(picc.apdus().begin(), picc.apdus().end(), z)),
                  s.zRuns);
    }
}

}  // namespace
