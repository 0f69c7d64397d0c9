/*
 * Each fixture instance builds a CpuCardBench and presents a type A CPU card that answers from the
 * ApduScript made by Application(). Most fixture tests then activate the card through the bench,
 * call one export and compare three things: the frames recorded by the reader, the APDUs the card
 * saw, and the fields of the KorviCardParam record. Small byte helpers at the top build commands
 * and cut buffer heads for comparison. AnswerEveryBlockWithAChain swaps the reader's CPU-card
 * handler for a card that chains without end, to test how the exchange is bounded. Two plain tests
 * cover bad handles and two benches used side by side.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/cpu_card_bench.h"
#include "korvicard/KorviCardDriver.h"
#include "sim/cards/apdu_script.h"
#include "sim/cards/bank_card_application.h"

// The CPU-card exports through the simulated reader on the callback route: what the reader
// was sent, what reached the card, and the record after the call.

namespace {

using Bytes = std::vector<std::uint8_t>;

// Error code expected after every block-level failure in these tests: an answer too long for the
// result buffer, an endless chain, a malformed ATS, or a wrong answer to a deselect.
constexpr int kBlockLayerFailure = 0xF4;
// Error code expected once the card has been deselected and halted, so the reader's command itself
// fails.
constexpr int kReaderCommandFailed = 19;

// A SELECT by name (00 A4 04 00, Lc 7, then seven name bytes), 12 bytes in all. That count is why
// the framed payload in the chaining test carries 0x0E, since 14 = 12 + PCB + CID.
const Bytes kSelectApplication = {0x00, 0xA4, 0x04, 0x00, 0x07, 0xA0,
                                  0x00, 0x00, 0x00, 0x03, 0x10, 0x10};

// Bytes rising from first, and the cast wraps them modulo 256: Counting(3, 0xFE) gives FE FF 00.
Bytes Counting(std::size_t count, std::uint8_t first) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

// a is taken by value, so the caller's vector stays as it was and only the returned copy grows.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Precondition: count must not exceed the readable bytes behind the pointer. Callers pass array
// fields or the lengths the exports reported.
Bytes Head(const std::uint8_t* bytes, std::size_t count) { return Bytes(bytes, bytes + count); }

// Reads the result buffer only up to the length the export stored, so stale bytes past it never
// enter a comparison.
Bytes Result(const KorviCardParam& r) {
    return Head(r.arrCosResultBuffer, r.unCosReultBufferLength);
}

// Fills only the COS send fields and leaves arrBuffer and nBufferSize zero, which selects the long
// command form. apdu must fit arrCosSendBuffer, which is 256 bytes in these tests.
KorviCardParam Cos(const Bytes& apdu) {
    KorviCardParam record{};
    std::memcpy(record.arrCosSendBuffer, apdu.data(), apdu.size());
    record.unCosSendBufferLength = static_cast<std::uint32_t>(apdu.size());
    return record;
}

// A card application: 150 bytes for the application select, 16 for READ BINARY of SFI 4,
// 100 for SFI 6, 300 (more than a result buffer holds) for any other READ BINARY.
std::shared_ptr<sim::ApduScript> Application() {
    // The card answers 150 + 2 = 152 bytes to the select. At an FSD of 64 that needs three answer
    // blocks, which the chaining test counts.
    auto script = std::make_shared<sim::ApduScript>();
    script->Add(kSelectApplication, {Counting(150, 1), 0x90, 0x00});
    script->Add({0x00, 0xA4, 0x04, 0x00, 0x0E, '1', 'P', 'A', 'Y', '.', 'S', 'Y', 'S', '.', 'D',
                 'D', 'F', '0', '1'},
                {{0x6F, 0x03, 0x84, 0x01, 0x31}, 0x90, 0x00});
    script->Add({0x00, 0xB0, 0x84, 0x00, 0x00}, {Counting(16, 0x40), 0x90, 0x00});
    script->Add({0x00, 0xB0, 0x86, 0x00, 0x00}, {Counting(100, 0x10), 0x90, 0x00});
    // The trailing true marks the catch-all READ BINARY entry: 300 data bytes plus the status word
    // make 302, more than the result buffer takes.
    script->Add({0x00, 0xB0}, {Bytes(300, 0xCC), 0x90, 0x00}, true);
    return script;
}

class CpuCardExports : public ::testing::Test {
  protected:
    // The card is presented before each test body runs. script is initialised first because
    // members are set up before the constructor body, so PresentCpuCard receives a built script.
    CpuCardExports() { card = bench.PresentCpuCard(script); }

    CpuCardBench bench;
    std::shared_ptr<sim::ApduScript> script = Application();
    // Kept so tests can inspect the card's state, its UID and the APDUs its PICC recorded.
    std::shared_ptr<sim::TypeACpuCard> card;
};

TEST_F(CpuCardExports, ResetReadsTheCardNumberThenTheAts) {
    KorviCardParam record{};
    // The record starts zeroed: the reset fills the card number, the ATS and the result fields
    // itself.
    ASSERT_EQ(KorviCardResetCpuCard(bench.handle, &record), 1);
    // Command codes in the order the reader got them; the last, 14, is the CPU-card command that
    // carried the RATS.
    EXPECT_EQ(bench.Commands(), (Bytes{1, 2, 3, 14}));
    // RATS E0 with parameter 0x50: under ISO 14443-4 the high nibble 5 asks for a 64-byte frame,
    // which the FSD check below confirms, and the low nibble is CID 0.
    EXPECT_EQ(bench.LastPayload(), (Bytes{0x00, 0x02, 0xE0, 0x50}));
    const Bytes ats = {0x05, 0x78, 0x00, 0x70, 0x02};
    // The ATS is copied twice, into arrBuffer with nBufferSize and into the result buffer, and
    // both are checked.
    EXPECT_EQ(Head(record.arrBuffer, 5), ats);
    EXPECT_EQ(record.nBufferSize, 5);
    EXPECT_EQ(Result(record), ats);
    EXPECT_EQ(Head(record.arrCardNo, 4), card->Uid());
    // The FSD negotiated by the RATS above; it sets the 60-byte block payload used in the chaining
    // test.
    EXPECT_EQ(card->picc().fsd(), 64u);
}

TEST_F(CpuCardExports, CosCommandChainsTheAnswerBlockByBlock) {
    ASSERT_TRUE(bench.ActivateCpuCard());
    KorviCardParam record = Cos(kSelectApplication);
    ASSERT_EQ(KorviCardSendCOSCommand(bench.handle, &record), 1);
    EXPECT_EQ(Result(record), Cat(Counting(150, 1), {0x90, 0x00}));
    EXPECT_EQ(Head(record.arrCosSendBuffer, kSelectApplication.size()), kSelectApplication);
    // 152 bytes come back in blocks of 60 (FSD 64 less PCB, CID and EDC): two R(ACK)s.
    const std::vector<Bytes> payloads = bench.CpuPayloads();
    // One command block, then one R(ACK) for each chained answer before the last: 152 = 60 + 60 +
    // 32 gives three answer blocks and two acknowledgements.
    ASSERT_EQ(payloads.size(), 3u);
    // After the 00 0E header come PCB 0x0A, an I-block with the CID bit set, and CID 0, then the
    // APDU itself.
    EXPECT_EQ(payloads[0], Cat({0x00, 0x0E, 0x0A, 0x00}, kSelectApplication));
    // The two R(ACK)s differ in their lowest bit, the block number, which alternates from one
    // block to the next.
    EXPECT_EQ(payloads[1], (Bytes{0x00, 0x02, 0xAB, 0x00}));
    EXPECT_EQ(payloads[2], (Bytes{0x00, 0x02, 0xAA, 0x00}));

    // The short form: with unCosSendBufferLength left zero, the command is taken from arrBuffer
    // and nBufferSize.
    KorviCardParam shortForm{};
    std::memcpy(shortForm.arrBuffer, kSelectApplication.data(), kSelectApplication.size());
    shortForm.nBufferSize = static_cast<int>(kSelectApplication.size());
    ASSERT_EQ(KorviCardSendCOSCommand(bench.handle, &shortForm), 1);
    EXPECT_EQ(Result(shortForm), Result(record));
    // Exactly one APDU per call reached the card, so neither form sent the select twice.
    EXPECT_EQ(card->picc().apdus().size(), 2u);
}

TEST_F(CpuCardExports, AnAnswerPastTheResultBufferFailsAndLeavesTheRecord) {
    ASSERT_TRUE(bench.ActivateCpuCard());
    // P1 0x00 matches neither SFI entry, so the catch-all answers with 302 bytes.
    KorviCardParam record = Cos({0x00, 0xB0, 0x00, 0x00, 0x00});
    // A fill pattern plus a length of 7 show afterwards whether the failed call wrote anything at
    // all.
    std::memset(record.arrCosResultBuffer, 0x5A, sizeof record.arrCosResultBuffer);
    record.unCosReultBufferLength = 7;
    EXPECT_EQ(KorviCardSendCOSCommand(bench.handle, &record), 0);
    EXPECT_EQ(KorviCardGetErrorCode(bench.handle), kBlockLayerFailure);
    EXPECT_EQ(record.unCosReultBufferLength, 7u);
    EXPECT_TRUE(std::all_of(std::begin(record.arrCosResultBuffer),
                            std::end(record.arrCosResultBuffer),
                            [](std::uint8_t b) { return b == 0x5A; }));
}

TEST_F(CpuCardExports, CommandLengthsAreCheckedBeforeAnythingIsSent) {
    ASSERT_TRUE(bench.ActivateCpuCard());
    struct Case {
        const char* what;
        int nBufferSize;
        std::uint32_t cosLength;
    };
    // Each case breaks one limit: the COS form holds at most 256 bytes, the short form at most 64,
    // a negative short length is refused, and zero in both fields means there is no command.
    const Case cases[] = {{"COS command over 256 bytes", 0, 257},
                          {"short command over 64 bytes", 65, 0},
                          {"negative short length", -1, 0},
                          {"no command at all", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KorviCardParam record{};
        record.nBufferSize = c.nBufferSize;
        record.unCosSendBufferLength = c.cosLength;
        EXPECT_EQ(KorviCardSendCOSCommand(bench.handle, &record), 0);
    }
    KorviCardParamLong longForm{};
    // 289 is one byte past 256 + 32, the most the long record can hold.
    longForm.param.unCosSendBufferLength = 289;
    EXPECT_EQ(KorviCardSendCpuCommand(bench.handle, 4, &longForm.param), 0);
    longForm.param.unCosSendBufferLength = 0;
    // Mode 7 takes the short form, so its 64-byte limit applies here just as it does for
    // SendCOSCommand.
    longForm.param.nBufferSize = 65;
    EXPECT_EQ(KorviCardSendCpuCommand(bench.handle, 7, &longForm.param), 0);
    EXPECT_EQ(KorviCardSendCOSCommand(bench.handle, nullptr), 0);
    EXPECT_EQ(KorviCardSendCpuCommand(bench.handle, 7, nullptr), 0);
    // Every refusal above happened before the reader was asked anything.
    EXPECT_TRUE(bench.reader.Requests().empty());
}

TEST_F(CpuCardExports, CpuCommandCarriesLongFramesAndModeApdus) {
    ASSERT_TRUE(bench.ActivateCpuCard());
    KorviCardParamLong longForm{};
    // The longest command a request carries: 288 bytes, the last 32 from the extension.
    const Bytes command = Counting(288, 0);
    // The first 256 bytes go in the base record and the other 32 in arrCosSendBufferMore, which
    // the export reads past the end of param.
    std::memcpy(longForm.param.arrCosSendBuffer, command.data(), 256);
    std::memcpy(longForm.arrCosSendBufferMore, command.data() + 256, 32);
    longForm.param.unCosSendBufferLength = 288;
    KorviCardSendCpuCommand(bench.handle, 4, &longForm.param);
    // 0x01 0x20 is 288 as a big-endian count, and the raw command follows with no block framing
    // added.
    EXPECT_EQ(bench.LastPayload(), Cat({0x01, 0x20}, command)) << "first 256 bytes, then 672 on";

    KorviCardParam record{};
    std::memcpy(record.arrBuffer, kSelectApplication.data(), kSelectApplication.size());
    record.nBufferSize = static_cast<int>(kSelectApplication.size());
    ASSERT_EQ(KorviCardSendCpuCommand(bench.handle, 7, &record), 1);
    // In mode 7 the payload is the mode byte and 0x0C (12, the APDU length), then the APDU.
    EXPECT_EQ(bench.LastPayload(), Cat({0x07, 0x0C}, kSelectApplication));
    const Bytes answer = Cat(Counting(150, 1), {0x90, 0x00});
    EXPECT_EQ(Result(record), answer);
    // arrBuffer takes only the first 64 of the 152 answer bytes, while the result buffer holds all
    // of them.
    EXPECT_EQ(Head(record.arrBuffer, 64), Bytes(answer.begin(), answer.begin() + 64));
    EXPECT_EQ(record.nBufferSize, 152) << "the whole length, more than arrBuffer holds";
}

TEST_F(CpuCardExports, SelectByNameAndReadBinaryStoreWithinTheRoomGiven) {
    ASSERT_TRUE(bench.ActivateCpuCard());
    std::uint8_t output[256] = {};
    int length = sizeof output;
    // length goes in as the room in output and comes back as the number of bytes written.
    ASSERT_EQ(KorviCardCpuCardSelectByName(bench.handle, "1PAY.SYS.DDF01", output, &length), 1);
    EXPECT_EQ(Head(output, static_cast<std::size_t>(length)),
              (Bytes{0x6F, 0x03, 0x84, 0x01, 0x31, 0x90, 0x00}));
    length = sizeof output;
    // P1 0x84 is READ BINARY with SFI 4 (bit 8 set, SFI in the low bits), which the script answers
    // with 16 bytes.
    ASSERT_EQ(KorviCardCpuCardReadBinary(bench.handle, 4, output, &length), 1);
    EXPECT_EQ(Head(output, static_cast<std::size_t>(length)),
              Cat(Counting(16, 0x40), {0x90, 0x00}));
    EXPECT_EQ(card->picc().apdus().back(), (Bytes{0x00, 0xB0, 0x84, 0x00, 0x00}));

    // Eight sentinel bytes past the stated room of 64 catch any write beyond it.
    std::vector<std::uint8_t> room(64 + 8, 0xEE);
    length = 64;
    bench.ClearRequests();
    // The card answers 100 + 2 = 102 bytes. Only the first 64 are stored, the status word among
    // the dropped bytes, and length reports 64.
    ASSERT_EQ(KorviCardCpuCardReadBinary(bench.handle, 6, room.data(), &length), 1);
    EXPECT_EQ(length, 64);
    EXPECT_EQ(Bytes(room.begin(), room.begin() + 64), Counting(64, 0x10));
    EXPECT_EQ(Bytes(room.begin() + 64, room.end()), Bytes(8, 0xEE));

    // A room of 63 is refused even though the select answer needs only 7 bytes.
    length = 63;
    EXPECT_EQ(KorviCardCpuCardSelectByName(bench.handle, "1PAY.SYS.DDF01", output, &length), 0);
    EXPECT_EQ(KorviCardCpuCardSelectByName(bench.handle, "1PAY.SYS.DDF01", output, nullptr), 0);
    length = 256;
    EXPECT_EQ(KorviCardCpuCardSelectByName(bench.handle, "1PAY.SYS.DDF01", nullptr, &length), 0);
    EXPECT_EQ(KorviCardCpuCardSelectByName(bench.handle, nullptr, output, &length), 0);
    // A 251-character name is refused before anything is sent.
    EXPECT_EQ(
        KorviCardCpuCardSelectByName(bench.handle, std::string(251, 'N').c_str(), output, &length),
        0);
    EXPECT_EQ(KorviCardCpuCardReadBinary(bench.handle, 4, output, nullptr), 0);
    // After ClearRequests only the SFI 6 read went out: 102 bytes span two blocks (60 + 42), so
    // one command block and one R(ACK), both command 14. None of the refused calls sent anything.
    EXPECT_EQ(bench.Commands(), (Bytes{14, 14})) << "the read of SFI 6 and its R(ACK) only";
}

TEST_F(CpuCardExports, DeselectSendsTheSBlockAndTheCardFallsSilent) {
    ASSERT_TRUE(bench.ActivateCpuCard());
    KorviCardParam record{};
    ASSERT_EQ(KorviCardDeselectCpuCard(bench.handle, &record), 1);
    // S(DESELECT) PCB 0xCA with CID 0, sent after a 04 02 header.
    EXPECT_EQ(bench.LastPayload(), (Bytes{0x04, 0x02, 0xCA, 0x00}));
    EXPECT_EQ(Result(record), (Bytes{0xCA, 0x00}));
    EXPECT_EQ(card->state(), sim::TypeACard::State::kHalted);
    bench.ClearRequests();
    KorviCardParam next = Cos(kSelectApplication);
    // The card is halted, so the reader command fails and the error is the reader's own, not the
    // block-level code.
    EXPECT_EQ(KorviCardSendCOSCommand(bench.handle, &next), 0);
    EXPECT_EQ(KorviCardGetErrorCode(bench.handle), kReaderCommandFailed);
    // A failed exchange with a deselected card stops at the first block; no R(NAK) is sent to
    // recover it.
    EXPECT_EQ(bench.CpuPayloads().size(), 1u) << "no R(NAK) to a card that was deselected";
    EXPECT_EQ(KorviCardDeselectCpuCard(bench.handle, &record), 0);
}

TEST_F(CpuCardExports, AnAnswerThatIsNoDeselectResponseFails) {
    ASSERT_TRUE(bench.ActivateCpuCard());
    // The next answer is replaced by a single byte that is not the S(DESELECT) response, so the
    // deselect must fail.
    card->picc().ReplaceNextAnswer({0xA2});
    KorviCardParam record{};
    EXPECT_EQ(KorviCardDeselectCpuCard(bench.handle, &record), 0);
    EXPECT_EQ(KorviCardGetErrorCode(bench.handle), kBlockLayerFailure);
}

TEST_F(CpuCardExports, AMalformedAtsFailsTheResetAndLeavesTheRecord) {
    // TL 0x09 promises a nine-byte ATS but only three bytes follow.
    card->picc().SetRawAts({0x09, 0x78, 0x00});
    KorviCardParam record{};
    // The card number is read first so that the reset without card-number read has a card to send
    // RATS to.
    ASSERT_EQ(KorviCardGetCardNo(bench.handle, 0x26, &record), 1);
    std::memset(record.arrBuffer, 0x5A, sizeof record.arrBuffer);
    // Sentinels: a failed reset must leave nBufferSize at 3 and arrBuffer still filled with 0x5A.
    record.nBufferSize = 3;
    EXPECT_EQ(KorviCardResetCpuCardNoGetCardNo(bench.handle, &record), 0);
    EXPECT_EQ(KorviCardGetErrorCode(bench.handle), kBlockLayerFailure);
    EXPECT_EQ(record.nBufferSize, 3);
    EXPECT_EQ(record.arrBuffer[0], 0x5A);
}

// A hostile card behind the reader's CPU-card command: every block it gets is answered with
// a chained I-block of its block number (and CID), carrying dataBytes bytes, after pauseMs.
void AnswerEveryBlockWithAChain(sim::SimulatedReader& reader, std::size_t dataBytes,
                                int pauseMs) {
    reader.SetHandler(sim::CpuCardCommands::kCommand, [=](const sim::Request& r) {
        // The PCB sits after the two-byte header of the CPU-card payload.
        const std::uint8_t pcb = r.payload.at(2);
        if (pcb == 0xE0) return sim::Reply::Ok({0x05, 0x78, 0x00, 0x70, 0x02});  // RATS
        // 0x12 is an I-block with the chaining bit set; masking the PCB with 0x09 copies its block
        // number and CID flag into the answer.
        Bytes answer = {static_cast<std::uint8_t>(0x12 | (pcb & 0x09))};
        // When the CID flag is set, the CID byte follows the PCB, so it is echoed at the same
        // place.
        if ((pcb & 0x08) != 0) answer.push_back(r.payload.at(3));
        answer.insert(answer.end(), dataBytes, 0x5A);
        // The pause runs before the reply, so every block costs at least pauseMs of wall time.
        if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        return sim::Reply::Ok(answer);
    });
}

TEST_F(CpuCardExports, ACardThatChainsForEverEndsWithTheBlockProtocolCode) {
    ASSERT_TRUE(bench.ActivateCpuCard());
    // With 0 or 1 data bytes per block the result buffer fills slowly, so the bound on R(ACK)s is
    // what ends the exchange.
    for (const std::size_t dataBytes : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(dataBytes);
        AnswerEveryBlockWithAChain(bench.reader, dataBytes, 0);
        bench.ClearRequests();
        KorviCardParam record = Cos(kSelectApplication);
        // A sentinel length: the failure must leave it at 77.
        record.unCosReultBufferLength = 77;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(KorviCardSendCOSCommand(bench.handle, &record), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
        EXPECT_EQ(KorviCardGetErrorCode(bench.handle), kBlockLayerFailure);
        EXPECT_EQ(record.unCosReultBufferLength, 77u);
        // The command block, then one R(ACK) per chained answer up to the bound (or the room).
        EXPECT_LE(bench.CpuPayloads().size(), 1u + 255u);
        // At least 200 frames show the exchange really followed the chain for long.
        EXPECT_GE(bench.CpuPayloads().size(), 200u);
        // The APDU helpers go through the same exchange: the bank card's number, for one.
        char number[64] = {};
        const auto helper = std::chrono::steady_clock::now();
        // GetBankCardNo sends its APDUs through the same chaining exchange, so it too ends with
        // the block-level code and in well under a second.
        EXPECT_EQ(KorviCardGetBankCardNo(bench.handle, number, sizeof number), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - helper, std::chrono::milliseconds(1000));
        EXPECT_EQ(KorviCardGetErrorCode(bench.handle), kBlockLayerFailure);
    }
}

TEST_F(CpuCardExports, ASlowEndlessChainEndsOnceTheCommandTimeOutHasPassed) {
    ASSERT_TRUE(bench.ActivateCpuCard());
    // At 40 ms per block, a 1000 ms command time-out allows about 1000 / 40 = 25 blocks. That is
    // why fewer than 40 frames are expected, and why the upper bound allows one more pause plus
    // 300 ms of slack.
    AnswerEveryBlockWithAChain(bench.reader, 0, 40);
    KorviCardParam record = Cos(kSelectApplication);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(KorviCardSendCOSCommand(bench.handle, &record), 0);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
    EXPECT_LT(elapsed, std::chrono::milliseconds(1000 + 40 + 300));
    EXPECT_EQ(KorviCardGetErrorCode(bench.handle), kBlockLayerFailure);
    EXPECT_LT(bench.CpuPayloads().size(), 40u);
}

TEST(CpuCardExportsTest, EveryExportRefusesANullHandle) {
    KorviCardParam record{};
    KorviCardSinopecCardParam fuel{};
    std::uint8_t output[256] = {};
    char text[32] = {};
    int length = sizeof output;
    // Both 0 and -1 stand for no reader, and every export must refuse them with 0 before it
    // touches the record or the buffers.
    for (const int handle : {0, -1}) {
        EXPECT_EQ(KorviCardSendCpuCommand(handle, 4, &record), 0);
        EXPECT_EQ(KorviCardResetCpuCard(handle, &record), 0);
        EXPECT_EQ(KorviCardResetCpuCardNoGetCardNo(handle, &record), 0);
        EXPECT_EQ(KorviCardDeselectCpuCard(handle, &record), 0);
        EXPECT_EQ(KorviCardSendCOSCommand(handle, &record), 0);
        EXPECT_EQ(KorviCardCpuCardSelectByName(handle, "1PAY.SYS.DDF01", output, &length), 0);
        EXPECT_EQ(KorviCardCpuCardReadBinary(handle, 1, output, &length), 0);
        EXPECT_EQ(KorviCardGetBankCardNo(handle, text, sizeof text), 0);
        EXPECT_EQ(KorviCardGetBankCardNoBy7816(handle, text, sizeof text), 0);
        EXPECT_EQ(KorviCardGetSocialSecurityInfoBy7816(handle, output), 0);
        EXPECT_EQ(KorviCardGetSocialSecurityInfo(handle, 1, output), 0);
        EXPECT_EQ(KorviCardGetSinopecCardInfo(handle, &fuel, "123456"), 0);
        EXPECT_EQ(KorviCardGetPetroChinaCardInfo(handle, &fuel, "123456"), 0);
    }
}

// Two readers open at once, each with its own card: every call on a handle reaches that
// handle's reader and card only, however the calls interleave.
TEST(CpuCardExportsTest, TwoReadersEachReachTheirOwnCard) {
    CpuCardBench first;
    CpuCardBench second;
    sim::BankCardData firstCard;
    // Track 2 in BCD: the digits before the D separator form the card number, so 62 22 02 10 00 12
    // 34 56 reads as "6222021000123456".
    firstCard.track2 = {0x62, 0x22, 0x02, 0x10, 0x00, 0x12, 0x34, 0x56, 0xD2, 0x81};
    sim::BankCardData secondCard;
    secondCard.track2 = {0x62, 0x17, 0x00, 0x00, 0x99, 0x88, 0x77, 0x66, 0xD3, 0x01};
    auto firstPicc = first.PresentCpuCard(std::make_shared<sim::BankCardApplication>(firstCard));
    auto secondPicc = second.PresentCpuCard(std::make_shared<sim::BankCardApplication>(secondCard));

    KorviCardParam record{};
    // Both resets run before the request logs are cleared, so only the bank-card reads are counted
    // below.
    ASSERT_EQ(KorviCardResetCpuCard(first.handle, &record), 1);
    ASSERT_EQ(KorviCardResetCpuCard(second.handle, &record), 1);
    first.ClearRequests();
    second.ClearRequests();

    char firstNo[32] = {};
    char secondNo[32] = {};
    ASSERT_EQ(KorviCardGetBankCardNo(first.handle, firstNo, sizeof firstNo), 1);
    const std::size_t firstRequests = first.reader.Requests().size();
    // The first bench's read sent nothing through the second reader.
    EXPECT_TRUE(second.reader.Requests().empty());
    ASSERT_EQ(KorviCardGetBankCardNo(second.handle, secondNo, sizeof secondNo), 1);
    EXPECT_EQ(first.reader.Requests().size(), firstRequests);
    EXPECT_STREQ(firstNo, "6222021000123456");
    EXPECT_STREQ(secondNo, "6217000099887766");

    KorviCardParam select = Cos({0x00, 0xA4, 0x04, 0x00, 0x0E, '2', 'P', 'A', 'Y', '.', 'S', 'Y',
                                 'S', '.', 'D', 'D', 'F', '0', '1'});
    ASSERT_EQ(KorviCardSendCOSCommand(first.handle, &select), 1);
    EXPECT_EQ(first.reader.Requests().size(), firstRequests + 1);
    // Each card-number read took three APDUs on its own card; the extra select reached the first
    // card only, giving 4 against 3.
    EXPECT_EQ(firstPicc->picc().apdus().size(), 4u);
    EXPECT_EQ(secondPicc->picc().apdus().size(), 3u);
}

}  // namespace
