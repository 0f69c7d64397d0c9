/*
 * Drives the simulated reader firmware's command 14 through sim_test::Exchange, masking each
 * request with kMask and numbering it with a running sequence. The fixture wires type A, type B
 * and CPU-card handlers to one reader and one card field. One ApduScript serves as the application
 * of every card. PresentTypeA runs commands 1 to 3 to wake, anticollide and select a type A card
 * before command 14 is used. A payload is either a two-byte length before a raw frame, or a mode
 * byte and one-byte length before a frame (mode 4) or an APDU the firmware wraps in blocks itself.
 */
#include "sim/commands/cpu_card_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/protocol/error_codes.h"
#include "sim/cards/apdu_script.h"
#include "sim/cards/type_a_cpu_card.h"
#include "sim/commands/mifare_commands.h"
#include "sim/commands/type_b_commands.h"
#include "sim/kept_record.h"
#include "sim/sim_frames.h"

// The reader firmware's command 14, driven with hand-built request frames.

namespace {

using sim_test::Bytes;

// Mask handed to sim_test::Exchange with every request.
constexpr sim::FrameMask kMask = {0x5A, 0x01, 0xC3, 0x7E};
// Code recorded for a status of 0, kept apart from failure codes, which come from the first
// payload byte.
constexpr int kOk = -1;

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Big-endian two-byte length, then the frame, e.g. E0 50 becomes 00 02 E0 50.
Bytes LengthForm(const Bytes& frame) {
    return Cat(
        {static_cast<std::uint8_t>(frame.size() >> 8), static_cast<std::uint8_t>(frame.size())},
        frame);
}

// Mode byte, one-byte length, then the bytes, e.g. mode 4 with C2 gives 04 01 C2.
Bytes ModeForm(std::uint8_t mode, const Bytes& bytes) {
    return Cat({mode, static_cast<std::uint8_t>(bytes.size())}, bytes);
}

class CpuCardFirmware : public ::testing::Test {
  public:
    CpuCardFirmware() {
        // The script answers the SELECT of this AID with 6F 04 84 02 AA BB 90 00, and any command
        // starting 00 B0 with 300 bytes of CC (600 hex digits) and 90 00.
        application = std::make_shared<sim::ApduScript>(
            "00A4040007A0000000031010 => 6F048402AABB 9000\n"
            "00B0*                    => " +
            std::string(600, 'C') + " 9000\n");
    }

    // Reply payload of command 14, or the failure code in `code`.
    Bytes Send(const Bytes& payload, int& code) {
        return Exchange(sim::CpuCardCommands::kCommand, payload, code);
    }
    Bytes Exchange(std::uint8_t command, const Bytes& payload, int& code) {
        // The sequence number advances with every exchange, failed ones included.
        const sim_test::Answer answer =
            sim_test::Exchange(reader, kMask, sequence++, command, payload);
        code = 0;
        // Status FF yields no reply, and code is left at 0, which is neither kOk nor a failure
        // code.
        if (answer.status == 0xFF) return {};
        // On a nonzero status the first payload byte is the failure code; at throws if that
        // payload is empty.
        code = answer.status == 0 ? kOk : answer.payload.at(0);
        return answer.payload;
    }
    std::shared_ptr<sim::TypeACpuCard> PresentTypeA(sim::AtsParameters ats = {}) {
        auto card = std::make_shared<sim::TypeACpuCard>(application, ats);
        field.PresentTypeA(card);
        int code = 0;
        // Commands 1, 2 and 3 send REQA 26, then anticollision, then select by the card's UID;
        // only the code of the select is checked.
        Exchange(1, {0x26}, code);
        Exchange(2, {}, code);
        Exchange(3, card->Uid(), code);
        EXPECT_EQ(code, kOk);
        return card;
    }

    sim::SimulatedReader reader;
    sim::CardField field;
    sim::MifareCommands typeA{reader, field};
    sim::TypeBCommands typeB{reader, field};
    sim::CpuCardCommands cpu{reader, field};
    std::shared_ptr<sim::ApduScript> application;
    std::uint8_t sequence = 0;
};

TEST_F(CpuCardFirmware, FramesPassToTheSelectedCardAsTheyAre) {
    PresentTypeA();
    int code = 0;
    // A raw frame gets the card's default ATS as it stands.
    EXPECT_EQ(Send(LengthForm({0xE0, 0x50}), code), (Bytes{0x05, 0x78, 0x00, 0x70, 0x02}));
    EXPECT_EQ(code, kOk);
    const Bytes select = {0x00, 0xA4, 0x04, 0x00, 0x07, 0xA0, 0x00, 0x00, 0x00, 0x03, 0x10, 0x10};
    EXPECT_EQ(Send(LengthForm(Cat({0x02}, select)), code),
              (Bytes{0x02, 0x6F, 0x04, 0x84, 0x02, 0xAA, 0xBB, 0x90, 0x00}));
    EXPECT_EQ(Send(ModeForm(4, {0xC2}), code), Bytes{0xC2}) << "mode 4: a frame";
    Send(ModeForm(4, {0xC2}), code);
    EXPECT_EQ(code, LCEC_SEND_COMMAND) << "a deselected card is silent";
    // Frames keeps all four frames the firmware passed, the unanswered one included.
    EXPECT_EQ(cpu.Frames().size(), 4u);
}

TEST_F(CpuCardFirmware, OtherModesCarryAnApduOverTheReadersOwnProtocol) {
    // FSC 32: the reader chains a 40-byte command; the card's FSD 256 lets 200 bytes back
    // in one block.
    auto card = PresentTypeA({2, std::nullopt, std::nullopt, std::nullopt, {}});
    // Adds an answer for exactly this 40-byte APDU: 200 bytes of 22, then 90 00.
    application->Add(Cat({0x80, 0xE2, 0x00, 0x00, 0x23}, Bytes(35, 0x11)),
                     {Bytes(200, 0x22), 0x90, 0x00});
    int code = 0;
    const Bytes apdu = Cat({0x80, 0xE2, 0x00, 0x00, 0x23}, Bytes(35, 0x11));
    EXPECT_EQ(Send(ModeForm(7, apdu), code), Cat(Bytes(200, 0x22), {0x90, 0x00}));
    EXPECT_EQ(code, kOk);
    ASSERT_EQ(card->picc().apdus().size(), 1u);
    EXPECT_EQ(card->picc().apdus()[0], apdu);
    EXPECT_EQ(card->picc().framesReceived().front(), (Bytes{0xE0, 0x80})) << "RATS by the reader";
    EXPECT_EQ(card->picc().framesReceived().size(), 3u) << "RATS and two chained blocks";

    // The card now sends two WTX requests before answering, and the script answers 00 B0 with 300
    // bytes plus 90 00.
    card->picc().SetWtxRequests(2);
    Send(ModeForm(100, {0x00, 0xB0, 0x00, 0x00, 0x10}), code);
    EXPECT_EQ(code, LCEC_SEND_COMMAND) << "a response past one reply";
}

TEST_F(CpuCardFirmware, TheTypeBCardIsReachedAfterAttribAndLeftAfterHalt) {
    auto card = std::make_shared<sim::TypeBCard>();
    card->SetApplication(application);
    // The card is given both to the type B handler, which wakes and activates it, and to the
    // CPU-card handler, which carries its blocks.
    typeB.Present(card);
    cpu.PresentTypeB(card);
    int code = 0;
    Exchange(20, {'B'}, code);
    const Bytes select = {0x00, 0xA4, 0x04, 0x00, 0x07, 0xA0, 0x00, 0x00, 0x00, 0x03, 0x10, 0x10};
    Send(ModeForm(7, select), code);
    EXPECT_EQ(code, LCEC_SEND_COMMAND) << "not active yet";
    // Command 27 with 00 sends REQB (01 is the WUPB form, as the next test shows), and 28 sends
    // ATTRIB; only after both is the card active.
    Exchange(27, {0x00}, code);
    Exchange(28, {}, code);
    ASSERT_EQ(code, kOk);
    // Mode 7 returns the APDU answer without the block header.
    EXPECT_EQ(Send(ModeForm(7, select), code),
              (Bytes{0x6F, 0x04, 0x84, 0x02, 0xAA, 0xBB, 0x90, 0x00}));
    EXPECT_EQ(Send(ModeForm(7, select), code).size(), 8u);
    // Command 29 halts the card, so the next APDU goes unanswered.
    Exchange(29, {}, code);
    Send(ModeForm(7, select), code);
    EXPECT_EQ(code, LCEC_SEND_COMMAND);
}

// ATTRIB starts the card's protocol afresh (ISO/IEC 14443-4, rule C): the reader's first
// I-block 02 is answered with 02 in every session, however many blocks the session before
// took. A reader with the habit restarts the field for a new request while it left the card
// active; one without it reaches the card again only once S(DESELECT) halted it, by WUPB.
TEST_F(CpuCardFirmware, EachTypeBSessionStartsTheProtocolAfresh) {
    auto card = std::make_shared<sim::TypeBCard>();
    typeB.Present(card);
    int code = 0;
    Exchange(20, {'B'}, code);
    const Bytes iBlock = {0x02, 0x00, 0xB0, 0x00, 0x00};
    for (const bool restarts : {true, false}) {
        SCOPED_TRACE(restarts ? "the reader restarts the field" : "REQB into the field as it is");
        // Chooses whether the type B handler restarts the field when REQB comes while the card is
        // still active.
        typeB.restartsFieldForActiveCard = restarts;
        Exchange(27, {0x01}, code);
        ASSERT_EQ(code, kOk);
        Exchange(28, {}, code);
        ASSERT_EQ(code, kOk);
        // The I-blocks 02 and then 03 come back with the same numbers.
        EXPECT_EQ(Send(ModeForm(4, iBlock), code).at(0), 0x02);
        EXPECT_EQ(Send(ModeForm(4, {0x03, 0x00, 0xB0, 0x00, 0x00}), code).at(0), 0x03);
        // With a restart the fresh field lets REQB wake the card; without one, the active card
        // ignores it.
        Exchange(27, {0x00}, code);
        if (!restarts) {
            EXPECT_EQ(code, LCEC_REQUEST) << "the active card ignores REQB";
            EXPECT_EQ(Send(ModeForm(4, {0xC2}), code), Bytes{0xC2});
            Exchange(27, {0x00}, code);
            EXPECT_EQ(code, LCEC_REQUEST) << "REQB misses the deselected card";
            // After DESELECT halts the card only WUPB reaches it, so the code checked next is that
            // of this WUPB.
            Exchange(27, {0x01}, code);
        }
        ASSERT_EQ(code, kOk);
        Exchange(28, {}, code);
        ASSERT_EQ(code, kOk);
        // The new session's first I-block is answered with 02 again; DESELECT then leaves the card
        // halted for the next pass.
        EXPECT_EQ(Send(ModeForm(4, iBlock), code).at(0), 0x02);
        EXPECT_EQ(Send(ModeForm(4, {0xC2}), code), Bytes{0xC2});
    }
}

// A client that reads the identity card's type-B side for days: what the reader, the
// firmware, the card's protocol and its application keep of the blocks and APDUs stays within
// its bound, the newest kept in order, however many pass.
TEST_F(CpuCardFirmware, WhatALongRunLeavesKeptIsBoundedAndTheNewest) {
    auto card = std::make_shared<sim::TypeBCard>();
    card->SetApplication(application);
    typeB.Present(card);
    int code = 0;
    Exchange(20, {'B'}, code);
    Exchange(27, {0x00}, code);
    Exchange(28, {}, code);
    ASSERT_EQ(code, kOk);
    // Request i: a GET DATA of tag i (the script answers 6D 00) in an I-block of its own, the
    // block numbers taking turns.
    const auto apduOf = [](std::size_t i) {
        // Tag number in two bytes, high byte first.
        return Bytes{0x80, 0xCA, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i),
                     0x00};
    };
    const auto blockOf = [&](std::size_t i) {
        // The block number alternates with i, as each session's protocol expects.
        return Cat({static_cast<std::uint8_t>(0x02 | (i & 1))}, apduOf(i));
    };
    // Three times the bound plus one, so every store has had to drop entries more than once.
    const std::size_t requests = 3 * sim::kKeptEntries + 1;
    for (std::size_t i = 0; i < requests; ++i) {
        Send(ModeForm(4, blockOf(i)), code);
        ASSERT_EQ(code, kOk) << "request " << i;
    }
    std::vector<Bytes> payloads;
    // Copies the payload of each request the reader took, so it compares like the other stores.
    for (const sim::Request& request : reader.Requests()) payloads.push_back(request.payload);
    struct Kept {
        const char* what;
        const std::vector<Bytes>& entries;
        std::function<Bytes(std::size_t)> entryOf;
    };
    const Kept kept[] = {
        {"requests the reader took", payloads,
         [&](std::size_t i) { return ModeForm(4, blockOf(i)); }},
        {"frames the firmware passed", cpu.Frames(), blockOf},
        {"frames the card received", card->picc().framesReceived(), blockOf},
        {"APDUs the card assembled", card->picc().apdus(), apduOf},
        {"APDUs the application answered", application->received(), apduOf},
    };
    for (const Kept& k : kept) {
        SCOPED_TRACE(k.what);
        // Each store holds at least kKeptEntries and fewer than twice that many, and its last
        // kKeptEntries entries are the newest requests in order.
        ASSERT_GE(k.entries.size(), sim::kKeptEntries);
        EXPECT_LT(k.entries.size(), 2 * sim::kKeptEntries);
        for (std::size_t back = 0; back < sim::kKeptEntries; ++back) {
            ASSERT_EQ(k.entries[k.entries.size() - 1 - back], k.entryOf(requests - 1 - back))
                << back << " before the newest";
        }
    }
}

TEST_F(CpuCardFirmware, MalformedRequestsAndAnEmptyFieldFail) {
    int code = 0;
    // With no card present even a well-formed frame fails.
    Send(LengthForm({0x02, 0x00}), code);
    EXPECT_EQ(code, LCEC_SEND_COMMAND) << "no card";
    PresentTypeA();
    // Read either way, each length here exceeds the bytes after it, and the empty payload has no
    // length at all.
    const Bytes malformed[] = {{}, {0x00, 0x05}, {0x00, 0x05, 0x02}, {0x07, 0x09, 0x00, 0xB0}};
    for (const Bytes& payload : malformed) {
        Send(payload, code);
        EXPECT_EQ(code, LCEC_SEND_COMMAND);
    }
}

}  // namespace
