#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "sim/cards/apdu_responder.h"
#include "sim/cards/iso14443_4_picc.h"

namespace sim {

// An ISO 14443-3 type B card: idle -> ready (REQB/WUPB answered with ATQB) -> active
// (ATTRIB) -> halted (HLTB, or S(DESELECT) in its ISO 14443-4 protocol). ATTRIB starts the
// protocol afresh (the card's block number 1, the reader's FSDI and CID taken), with the
// frame size (FSCI), frame waiting time (FWI) and CID support its ATQB announces; an active
// card takes the protocol's blocks and HLTB, and ignores REQB and WUPB. Its application,
// when one is plugged in, answers the APDUs the blocks carry.
class TypeBCard {
  public:
    enum class State { kIdle, kReady, kActive, kHalted };

    // ATQB: 50, PUPI (4), application data (4), protocol info (3): bit rates; maximum
    // frame size code (FSCI, high nibble) and protocol type; FWI (high nibble), ADC and the
    // frame options (bit 0: CID supported). The default says 106 kbit/s only, frames up to
    // 256 bytes, ISO 14443-4 compliant, FWI 7, CID supported.
    explicit TypeBCard(std::array<std::uint8_t, 4> pupi = {0x1B, 0x2C, 0x3D, 0x4E},
                       std::array<std::uint8_t, 4> applicationData = {0x00, 0x00, 0x00, 0x00},
                       std::array<std::uint8_t, 3> protocolInfo = {0x00, 0x81, 0x71});

    // The answer to REQB/WUPB as the reader passes it on (without CRC). A test may set
    // any bytes, of any length; the protocol keeps the parameters of the constructor.
    const std::vector<std::uint8_t>& Atqb() const { return atqb_; }
    void SetAtqb(std::vector<std::uint8_t> atqb) { atqb_ = std::move(atqb); }
    // The answer to ATTRIB: MBLI/CID byte (0x00 by default), then any higher-layer answer.
    const std::vector<std::uint8_t>& AttribAnswer() const { return attribAnswer_; }
    void SetAttribAnswer(std::vector<std::uint8_t> answer) { attribAnswer_ = std::move(answer); }

    // The application behind ISO 14443-4 (none by default). Shared: a test keeps its
    // own pointer to inspect it.
    void SetApplication(std::shared_ptr<ApduResponder> application);
    ApduResponder* application() const { return picc_.application(); }

    // Entering the field: the card starts idle.
    void PowerOn();
    // REQB (`wakeUp` false) reaches idle and ready cards, WUPB also halted ones; an
    // active card ignores both. True when the card answered (it is then ready).
    bool Request(bool wakeUp);
    // ATTRIB of a ready card with the reader's FSDI and a CID: true, and the card is active,
    // its protocol started afresh.
    bool Attrib(std::uint8_t fsdi, std::uint8_t cid);
    // HLTB of a ready or active card: true, and the card is halted.
    bool Halt();
    // Back to idle without a command, as when the reader resets the field.
    void Deactivate();
    // One ISO 14443-4 frame to the active card; its answer, or nothing. S(DESELECT) halts
    // the card.
    std::optional<std::vector<std::uint8_t>> Transceive(std::span<const std::uint8_t> frame);

    State state() const { return state_; }
    // The protocol side: blocks received, APDUs run, faults to inject.
    Iso14443_4Picc& picc() { return picc_; }

  private:
    void Leave(State next);

    std::vector<std::uint8_t> atqb_;
    std::vector<std::uint8_t> attribAnswer_ = {0x00};
    Iso14443_4Picc picc_;
    State state_ = State::kIdle;
};

}  // namespace sim
