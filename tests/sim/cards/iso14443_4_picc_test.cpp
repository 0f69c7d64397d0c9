/*
 * Tests the ISO/IEC 14443-4 card side of the simulator through its Receive entry point. Each test
 * builds a card around a FixedAnswer application with the PiccTest fixture and answers RATS to
 * activate it. It then feeds raw blocks, without the EDC, and compares the returned block, where
 * nullopt means silence. The application records every assembled APDU, so tests can check both
 * what goes back to the reader and what reaches the application. Hooks such as SetWtxRequests,
 * LoseNextFrames, ReplaceNextAnswer and SetRawAts are set before the exchanges they are meant to
 * affect.
 */
#include "sim/cards/iso14443_4_picc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Answers every command with the same data and 90 00, and keeps what it was given.
class FixedAnswer : public ApduResponder {
  public:
    // Keeps its data for every answer with the status always 90 00, so an I-block answer is the
    // PCB, then the data, then 90 00.
    explicit FixedAnswer(Bytes data) : data_(std::move(data)) {}
    ApduAnswer Process(std::span<const std::uint8_t> command) override {
        // Copies each command, since the span lives only for the call; tests use these copies to
        // see how chains were assembled and that repeated blocks were not passed on again.
        commands.emplace_back(command.begin(), command.end());
        return {data_, 0x90, 0x00};
    }
    // Counts resets so a test can see that a deselect reached the application.
    void Reset() override { ++resets; }

    std::vector<Bytes> commands;
    int resets = 0;

  private:
    Bytes data_;
};

// Builds count bytes rising from first and wrapping past FF, e.g. Counting(4, 0x3A) is 3A 3B 3C
// 3D.
Bytes Counting(std::size_t count, std::uint8_t first = 0) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return bytes;
}

// Appends b to a copy of a; used to put a PCB before its INF bytes.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class PiccTest : public ::testing::Test {
  protected:
    // Each call replaces both application and card, so every loop case starts from a fresh card;
    // the card answers RATS only after AwaitRats, as the Deactivate check below shows.
    void Make(Bytes answerData, AtsParameters ats = {}) {
        app = std::make_shared<FixedAnswer>(std::move(answerData));
        picc = std::make_unique<Iso14443_4Picc>(app, ats);
        picc->AwaitRats();
    }
    std::optional<Bytes> Send(const Bytes& frame) { return picc->Receive(frame); }

    std::shared_ptr<FixedAnswer> app;
    std::unique_ptr<Iso14443_4Picc> picc;
};

TEST_F(PiccTest, AtsCarriesTheInterfaceBytesPresentAndTheHistoricalBytes) {
    struct Case {
        AtsParameters ats;
        Bytes expected;
    };
    // Default ATS: TL 05, T0 78 (TA, TB and TC present, FSCI 8), then TA 00, TB 70, TC 02. FSCI 5
    // with only historical bytes gives T0 05. TB and TC without TA give T0 62; TL always counts
    // itself.
    const Case cases[] = {
        {{}, {0x05, 0x78, 0x00, 0x70, 0x02}},
        {{5, std::nullopt, std::nullopt, std::nullopt, {0x80, 0x31}}, {0x04, 0x05, 0x80, 0x31}},
        {{2, std::nullopt, 0x81, 0x00, {}}, {0x04, 0x62, 0x81, 0x00}},
    };
    for (const Case& c : cases) {
        Make({}, c.ats);
        // RATS E0 50 asks with FSDI 5 and CID 0.
        EXPECT_EQ(Send({0xE0, 0x50}), c.expected);
        EXPECT_EQ(picc->state(), Iso14443_4Picc::State::kActive);
    }
}

TEST_F(PiccTest, RatsSetsFrameSizeAndCid) {
    struct Case {
        std::uint8_t parameter;
        unsigned fsd;
        std::uint8_t cid;
    };
    // The high nibble of the RATS parameter is FSDI and the low nibble is CID. FSDI 0 gives 16, 5
    // gives 64 and 8 gives 256, and A1 shows FSDI A is also taken as 256.
    const Case cases[] = {
        {0x00, 16, 0}, {0x50, 64, 0}, {0x53, 64, 3}, {0x80, 256, 0}, {0xA1, 256, 1}};
    for (const Case& c : cases) {
        Make({});
        ASSERT_TRUE(Send({0xE0, c.parameter}).has_value());
        EXPECT_EQ(picc->fsd(), c.fsd);
        EXPECT_EQ(picc->cid(), c.cid);
    }
}

TEST_F(PiccTest, OnlyAWellFormedRatsIsAnsweredBeforeActivation) {
    Make({});
    // Before activation an I-block gets no answer, and neither does a RATS missing its parameter
    // byte.
    EXPECT_FALSE(Send({0x02, 0x00, 0xA4}).has_value());
    EXPECT_FALSE(Send({0xE0}).has_value());
    EXPECT_FALSE(Send({0xE0, 0x5F}).has_value());  // CID 15 is reserved
    EXPECT_EQ(picc->state(), Iso14443_4Picc::State::kWaitingForRats);
    // After Deactivate the card no longer waits for RATS, so even a well-formed one goes
    // unanswered.
    picc->Deactivate();
    EXPECT_FALSE(Send({0xE0, 0x50}).has_value());
}

TEST_F(PiccTest, RawAtsIsAnsweredAsItStands) {
    Make({});
    // The raw ATS goes out byte for byte, even though its TL of 10 does not match its two bytes.
    picc->SetRawAts({0x10, 0x78});
    EXPECT_EQ(Send({0xE0, 0x50}), (Bytes{0x10, 0x78}));
}

TEST_F(PiccTest, IBlocksAreAnsweredWithTheBlockNumberOfTheRequest) {
    Make({0xAB});
    // RATS 80 gives FSD 256, so each short answer fits in one block.
    ASSERT_TRUE(Send({0xE0, 0x80}));
    // PCB 02 and 03 carry block numbers 0 and 1; the card echoes the request's number, and the
    // application sees only the INF, as commands[1] shows.
    EXPECT_EQ(Send({0x02, 0x00, 0xB0, 0x00, 0x00}), (Bytes{0x02, 0xAB, 0x90, 0x00}));
    EXPECT_EQ(Send({0x03, 0x00, 0xB0, 0x00, 0x01}), (Bytes{0x03, 0xAB, 0x90, 0x00}));
    EXPECT_EQ(Send({0x02, 0x00, 0xB0, 0x00, 0x02}), (Bytes{0x02, 0xAB, 0x90, 0x00}));
    ASSERT_EQ(app->commands.size(), 3u);
    EXPECT_EQ(app->commands[1], (Bytes{0x00, 0xB0, 0x00, 0x01}));
}

TEST_F(PiccTest, ReaderChainingIsAcknowledgedAndAssembled) {
    Make({});
    ASSERT_TRUE(Send({0xE0, 0x80}));
    // Forty bytes go in blocks of 15, 15 and 10. PCB 12 and 13 set the chaining bit and are each
    // acknowledged by R(ACK) A2 or A3 with that block's number. The unchained 02 ends the chain,
    // and only then does the application get the whole command.
    const Bytes command = Counting(40);
    EXPECT_EQ(Send(Cat({0x12}, Bytes(command.begin(), command.begin() + 15))), Bytes{0xA2});
    EXPECT_EQ(Send(Cat({0x13}, Bytes(command.begin() + 15, command.begin() + 30))), Bytes{0xA3});
    EXPECT_EQ(Send(Cat({0x02}, Bytes(command.begin() + 30, command.end()))),
              (Bytes{0x02, 0x90, 0x00}));
    ASSERT_EQ(app->commands.size(), 1u);
    EXPECT_EQ(app->commands[0], command);
}

TEST_F(PiccTest, AnswersLongerThanTheReaderFrameAreChained) {
    // FSD 16 leaves 13 bytes of INF per block (PCB and the two EDC bytes).
    struct Case {
        std::size_t dataSize;
        std::size_t blocks;
    };
    // FSD 16 leaves 13 INF bytes, and the answer adds 90 00. So 11 data bytes make 13 (one block),
    // 12 make 14 (two), 24 make 26 (two), and 100 make 102, which needs 8 blocks because 7 hold
    // only 91.
    const Case cases[] = {{11, 1}, {12, 2}, {24, 2}, {100, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataSize);
        Make(Counting(c.dataSize, 1));
        ASSERT_TRUE(Send({0xE0, 0x00}));
        std::optional<Bytes> block = Send({0x02, 0x00, 0xCA, 0x00, 0x00});
        Bytes assembled;
        std::size_t blocks = 0;
        std::uint8_t readerNumber = 0;
        // Follows the card's chain; each block must fit FSD with its EDC and carry the number the
        // reader expects, and every chained block is answered with the reader's R(ACK).
        while (block && !block->empty()) {
            ++blocks;
            // Masking with EE keeps the block-type and CID bits and drops the chaining bit 10 and
            // the block number.
            ASSERT_EQ((*block)[0] & 0xEE, 0x02) << "an I-block without CID";
            ASSERT_EQ((*block)[0] & 0x01, readerNumber);
            ASSERT_LE(block->size() + 2, 16u);
            assembled.insert(assembled.end(), block->begin() + 1, block->end());
            // A block without the chaining bit 10 is the last one of the answer.
            if (((*block)[0] & 0x10) == 0) {
                break;
            }
            readerNumber ^= 1;
            // The reader toggles its own number after each card block and sends R(ACK) A2 or A3
            // carrying it.
            block = Send({static_cast<std::uint8_t>(0xA2 | readerNumber)});
        }
        EXPECT_EQ(blocks, c.blocks);
        EXPECT_EQ(assembled, Cat(Counting(c.dataSize, 1), {0x90, 0x00}));
    }
}

TEST_F(PiccTest, WtxRequestsPrecedeTheAnswerAndKeepTheBlockNumber) {
    Make({0x42});
    // Three S(WTX) requests with WTXM 5 precede the answer, as the exchanges below count.
    picc->SetWtxRequests(3, 5);
    ASSERT_TRUE(Send({0xE0, 0x80}));
    EXPECT_EQ(Send({0x02, 0x00, 0x84, 0x00, 0x00, 0x04}), (Bytes{0xF2, 0x05}));
    // A WTX response with a different WTXM, or any I-block, gets silence and leaves the request
    // pending.
    EXPECT_EQ(Send({0xF2, 0x06}), std::nullopt) << "a response with another WTXM";
    EXPECT_EQ(Send({0x03, 0x00}), std::nullopt) << "an I-block while WTX is pending";
    EXPECT_EQ(Send({0xF2, 0x05}), (Bytes{0xF2, 0x05}));
    EXPECT_EQ(Send({0xF2, 0x05}), (Bytes{0xF2, 0x05}));
    // After the third matching response the answer comes with block number 0 of the request; the
    // next I-block 03 starts a new round of requests.
    EXPECT_EQ(Send({0xF2, 0x05}), (Bytes{0x02, 0x42, 0x90, 0x00}));
    EXPECT_EQ(Send({0xF2, 0x05}), std::nullopt) << "no WTX is pending any more";
    EXPECT_EQ(Send({0x03, 0x00}), (Bytes{0xF2, 0x05}));
}

// FWT = 256 x 16 x 2^FWI / fc (fc 13.56 MHz): 4.833 ms for FWI 4 (the default without
// TB(1)), 38.664 ms for FWI 7, 4949.031 ms for FWI 14, the longest; after each S(WTX) answer
// the card takes FWT x WTXM, never more than that longest, or the time a test sets for it.
TEST_F(PiccTest, EachWtxAnswerGivesTheCardTheTimeItAskedFor) {
    struct Case {
        AtsParameters ats;
        std::uint8_t wtxm;
        std::chrono::microseconds fwt;
        std::chrono::microseconds round;
        std::optional<std::chrono::microseconds> roundTime = std::nullopt;
    };
    using std::chrono::microseconds;
    // The default TB 70 gives FWI 7, and WTXM 10 gives 386.640 ms. A set round time of 400 ms
    // replaces FWT x WTXM. FSCI 8 without TB uses FWI 4. TB E0 gives FWI 14, and 14 x 2 is held at
    // the longest FWT. TB F0 gives the FWI 4 time.
    const Case cases[] = {
        {{}, 10, microseconds(38'664), microseconds(386'640)},
        {{}, 1, microseconds(38'664), microseconds(400'000), microseconds(400'000)},
        {{8, std::nullopt, std::nullopt, std::nullopt, {}},
         3,
         microseconds(4'833),
         microseconds(14'499)},
        {{8, std::nullopt, 0xE0, std::nullopt, {}},
         2,
         microseconds(4'949'031),
         microseconds(4'949'031)},
        {{8, std::nullopt, 0xF0, std::nullopt, {}}, 1, microseconds(4'833), microseconds(4'833)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fwt.count());
        Make({0x42}, c.ats);
        picc->SetWtxRequests(2, c.wtxm, c.roundTime);
        ASSERT_TRUE(Send({0xE0, 0x80}));
        EXPECT_EQ(picc->FrameWaitingTime(), c.fwt);
        const std::uint8_t wtx[] = {0xF2, c.wtxm};
        // The first I-block is answered at once with S(WTX) carrying the case's WTXM.
        EXPECT_EQ(Send({0x02, 0x00}), Bytes(std::begin(wtx), std::end(wtx)));
        EXPECT_EQ(picc->TakeWorkTime(), microseconds(0)) << "asking takes no time";
        EXPECT_EQ(Send(Bytes(std::begin(wtx), std::end(wtx))),
                  Bytes(std::begin(wtx), std::end(wtx)));
        EXPECT_EQ(Send(Bytes(std::begin(wtx), std::end(wtx))), (Bytes{0x02, 0x42, 0x90, 0x00}));
        // Two answered requests add two rounds, and reading the total clears it.
        EXPECT_EQ(picc->TakeWorkTime(), 2 * c.round);
        EXPECT_EQ(picc->TakeWorkTime(), microseconds(0));
    }
}

TEST_F(PiccTest, CidSelectsTheCardAndIsEchoed) {
    Make({});
    // RATS 83 gives CID 3. PCB 0A and 0B set the CID-following bit, and the card echoes the CID
    // byte after its PCB.
    ASSERT_TRUE(Send({0xE0, 0x83}));
    EXPECT_EQ(Send({0x0A, 0x03, 0x00}), (Bytes{0x0A, 0x03, 0x90, 0x00}));
    EXPECT_EQ(Send({0x0B, 0x04, 0x00}), std::nullopt) << "another card's CID";
    EXPECT_EQ(Send({0x03, 0x00}), std::nullopt) << "no CID for a card with CID 3";
    EXPECT_EQ(Send({0x0B, 0x03, 0x00}), (Bytes{0x0B, 0x03, 0x90, 0x00}));

    Make({});
    ASSERT_TRUE(Send({0xE0, 0x80}));
    // With CID 0 the card takes blocks with or without a CID byte and answers in the same form.
    EXPECT_EQ(Send({0x02, 0x00}), (Bytes{0x02, 0x90, 0x00})) << "CID 0 answers blocks without CID";
    EXPECT_EQ(Send({0x0B, 0x00, 0x00}), (Bytes{0x0B, 0x00, 0x90, 0x00}));

    // Without TC the ATS offers no CID, so a block carrying a CID is ignored.
    Make({}, {8, std::nullopt, std::nullopt, std::nullopt, {}});
    ASSERT_TRUE(Send({0xE0, 0x80}));
    EXPECT_EQ(Send({0x0A, 0x00, 0x00}), std::nullopt) << "a card without CID support";
    EXPECT_EQ(Send({0x02, 0x00}), (Bytes{0x02, 0x90, 0x00}));
}

TEST_F(PiccTest, NakForALostReaderBlockGetsAnAckThenTheRepeatIsAnswered) {
    Make({0x11});
    ASSERT_TRUE(Send({0xE0, 0x80}));
    // The next frame is dropped as if lost on the air, so it gets no answer and does not reach the
    // application.
    picc->LoseNextFrames(1);
    EXPECT_EQ(Send({0x02, 0x00, 0xB0}), std::nullopt);
    // R(NAK) B2 carries the reader's number 0 and gets R(ACK) A3 with the card's number 1. The
    // repeated block 02 is then answered, and the application is asked only once.
    EXPECT_EQ(Send({0xB2}), Bytes{0xA3});
    EXPECT_EQ(Send({0x02, 0x00, 0xB0}), (Bytes{0x02, 0x11, 0x90, 0x00}));
    EXPECT_EQ(app->commands.size(), 1u);
}

// A chained command (FSC 16, no CID: 13 INF bytes a block) whose second block is lost: the
// card answers R(NAK) with an R(ACK) of its own number (rule 12) and takes the block when it
// comes again. A chain left after its first block takes the next I-block as its rest.
TEST_F(PiccTest, AChainedCommandWithALostBlock) {
    // FSCI 0 gives FSC 16 and TC 00 gives no CID, so each block holds 13 INF bytes.
    Make({0x42}, {0, std::nullopt, std::nullopt, 0x00, {}});
    ASSERT_TRUE(Send({0xE0, 0x00}));
    EXPECT_EQ(Send(Cat({0x12}, Counting(13, 0x20))), Bytes{0xA2});
    picc->LoseNextFrames(1);
    EXPECT_EQ(Send(Cat({0x13}, Counting(13, 0x2D))), std::nullopt);
    // Block 1 was lost, so R(NAK) B3 gets R(ACK) A2, the number of the last block received, and
    // the reader then sends block 1 again.
    EXPECT_EQ(Send({0xB3}), Bytes{0xA2});
    EXPECT_EQ(Send(Cat({0x13}, Counting(13, 0x2D))), Bytes{0xA3});
    EXPECT_EQ(Send(Cat({0x02}, Counting(4, 0x3A))), (Bytes{0x02, 0x42, 0x90, 0x00}));
    // 13 + 13 + 4 bytes make one 30-byte command rising from 20.
    EXPECT_EQ(app->commands, std::vector<Bytes>{Counting(30, 0x20)});

    // The numbers keep alternating, so a new chain begins with 13; its unchained end completes a
    // second command of 13 + 5 = 18 bytes.
    EXPECT_EQ(Send(Cat({0x13}, Counting(13, 0x20))), Bytes{0xA3});
    EXPECT_EQ(Send(Cat({0x02}, Counting(5, 0x50))), (Bytes{0x02, 0x42, 0x90, 0x00}));
    ASSERT_EQ(app->commands.size(), 2u);
    EXPECT_EQ(app->commands[1], Cat(Counting(13, 0x20), Counting(5, 0x50)));
}

TEST_F(PiccTest, NakOrAckWithTheCardsNumberRepeatsTheLastBlock) {
    // Twenty bytes plus 90 00 exceed one 13-byte INF at FSD 16, so the answer is chained and the
    // first block is 12.
    Make(Counting(20));
    ASSERT_TRUE(Send({0xE0, 0x00}));
    const std::optional<Bytes> first = Send({0x02, 0x00, 0xB0});
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)[0], 0x12);
    // R(NAK) B2 and R(ACK) A2 both carry the card's current number 0, so each repeats the first
    // block; A3 asks for the next one.
    EXPECT_EQ(Send({0xB2}), first);
    EXPECT_EQ(Send({0xA2}), first);
    const std::optional<Bytes> second = Send({0xA3});
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)[0], 0x03);
    // The final block 03 is repeated for R(NAK) B3, and across all of this the application was
    // asked once.
    EXPECT_EQ(Send({0xB3}), second);
    EXPECT_EQ(app->commands.size(), 1u);
}

TEST_F(PiccTest, AckWithAnotherNumberOutsideChainingIsIgnored) {
    Make({});
    ASSERT_TRUE(Send({0xE0, 0x80}));
    ASSERT_TRUE(Send({0x02, 0x00}));
    // After an unchained answer numbered 0, an R(ACK) with number 1 and no chain in progress gets
    // silence.
    EXPECT_EQ(Send({0xA3}), std::nullopt);
}

TEST_F(PiccTest, DeselectIsAnsweredAndSilencesTheCard) {
    Make({});
    ASSERT_TRUE(Send({0xE0, 0x80}));
    // S(DESELECT) C2 is echoed and leaves the card idle, deaf to further blocks.
    EXPECT_EQ(Send({0xC2}), Bytes{0xC2});
    EXPECT_EQ(picc->state(), Iso14443_4Picc::State::kIdle);
    EXPECT_EQ(Send({0x02, 0x00}), std::nullopt);

    Make({});
    ASSERT_TRUE(Send({0xE0, 0x82}));
    // With CID 2, a DESELECT carrying CID 0 is meant for another card.
    EXPECT_EQ(Send({0xCA, 0x00}), std::nullopt) << "CID 0 is not this card's";
    EXPECT_EQ(Send({0xCA, 0x02}), (Bytes{0xCA, 0x02}));
    // Deselect reset the application at least once.
    EXPECT_GE(app->resets, 1);
}

TEST_F(PiccTest, BlocksBeyondTheCardsFrameSizeOrWithUnknownCodingAreIgnored) {
    Make({}, {0, std::nullopt, std::nullopt, std::nullopt, {}});  // FSC 16
    ASSERT_TRUE(Send({0xE0, 0x80}));
    // At FSC 16, the PCB plus 14 INF bytes plus the EDC make 17, past the frame size; 13 INF bytes
    // fit.
    EXPECT_EQ(Send(Cat({0x02}, Counting(14))), std::nullopt);
    EXPECT_EQ(Send(Cat({0x02}, Counting(13))), (Bytes{0x02, 0x90, 0x00}));
    // Each of these breaks the block coding or length the card accepts. The faults are a reserved
    // bit, a NAD, a spare byte after an R- or S-block, a reserved S-block code, or an unknown
    // block type.
    const Bytes invalid[] = {{0x22, 0x00}, {0x07, 0x00, 0x00}, {0xA6}, {0xA2, 0x00},
                             {0xD2},       {0xC2, 0x00},       {0x42}};
    for (const Bytes& frame : invalid) {
        EXPECT_EQ(Send(frame), std::nullopt) << int(frame[0]);
    }
    // Only the 13-byte I-block reached the application.
    EXPECT_EQ(app->commands.size(), 1u);
}

TEST_F(PiccTest, TypeBActivationStartsTheProtocolAtOnce) {
    Make({0x01});
    // Activate puts the card straight into the block protocol without RATS.
    picc->Activate(8, 0);
    EXPECT_EQ(picc->state(), Iso14443_4Picc::State::kActive);
    EXPECT_EQ(Send({0xE0, 0x80}), std::nullopt) << "RATS is no block";
    EXPECT_EQ(Send({0x02, 0x00}), (Bytes{0x02, 0x01, 0x90, 0x00}));
}

TEST_F(PiccTest, ReplacedAnswerIsSentInPlaceOfTheCardsOwn) {
    Make({});
    ASSERT_TRUE(Send({0xE0, 0x80}));
    // The replacement goes out once instead of the card's own answer, while the application still
    // processed the command.
    picc->ReplaceNextAnswer({0xB3});
    EXPECT_EQ(Send({0x02, 0x00}), Bytes{0xB3});
    EXPECT_EQ(app->commands.size(), 1u);
}

}  // namespace
}  // namespace sim
