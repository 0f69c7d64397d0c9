/*
 * Runs a type B card's ISO 14443-3 states in front of an Iso14443_4Picc and builds the 12-byte
 * ATQB once from the constructor's PUPI, application data and protocol info. The same protocol
 * info also sets the picc's frame size, FWI and CID support. Request, Attrib, Halt, Deactivate and
 * PowerOn move state_, and the paths that leave the active state deactivate the picc. Transceive
 * passes frames only while the card is active, and it marks the card halted once the picc has gone
 * idle.
 */
#include "sim/cards/type_b_card.h"

namespace sim {

namespace {

// The protocol parameters of the ATQB's protocol info, as a card of type A gives them in its
// ATS: the frame size code, the FWI (TB(1) high nibble) and CID support (TC(1) bit 1).
AtsParameters ProtocolOf(const std::array<std::uint8_t, 3>& protocolInfo) {
    // With the default protocol info {0x00, 0x81, 0x71}, fsci becomes 8 and tb1 becomes 0x70 (FWI
    // 7, SFGI 0). tc1 becomes 0x02 because bit 0 of 0x71 is set. ta1 stays empty because an ATQB
    // gives no bit-rate byte here.
    AtsParameters parameters;
    parameters.fsci = static_cast<std::uint8_t>(protocolInfo[1] >> 4);
    parameters.ta1.reset();
    parameters.tb1 = static_cast<std::uint8_t>(protocolInfo[2] & 0xF0);
    parameters.tc1 = (protocolInfo[2] & 0x01) != 0 ? 0x02 : 0x00;
    return parameters;
}

}  // namespace

TypeBCard::TypeBCard(std::array<std::uint8_t, 4> pupi, std::array<std::uint8_t, 4> applicationData,
                     std::array<std::uint8_t, 3> protocolInfo)
    : picc_(nullptr, ProtocolOf(protocolInfo)) {
    atqb_.push_back(0x50);
    atqb_.insert(atqb_.end(), pupi.begin(), pupi.end());
    atqb_.insert(atqb_.end(), applicationData.begin(), applicationData.end());
    atqb_.insert(atqb_.end(), protocolInfo.begin(), protocolInfo.end());
}

void TypeBCard::SetApplication(std::shared_ptr<ApduResponder> application) {
    picc_.SetApplication(std::move(application));
}

void TypeBCard::Leave(State next) {
    // Only a picc that has left idle is deactivated, so a halt from the ready state leaves the
    // picc untouched.
    if (picc_.state() != Iso14443_4Picc::State::kIdle) {
        picc_.Deactivate();
    }
    state_ = next;
}

void TypeBCard::PowerOn() {
    state_ = State::kIdle;
    // Entering the field always resets the protocol, whatever state the card was in before.
    picc_.Deactivate();
}

bool TypeBCard::Request(bool wakeUp) {
    const bool answers =
        state_ == State::kIdle || state_ == State::kReady || (wakeUp && state_ == State::kHalted);
    if (answers) {
        state_ = State::kReady;
    }
    return answers;
}

bool TypeBCard::Attrib(std::uint8_t fsdi, std::uint8_t cid) {
    if (state_ != State::kReady) {
        return false;
    }
    // The state is set before the picc restarts with the reader's FSDI and CID; an ATTRIB to a
    // card that is not ready changes nothing.
    state_ = State::kActive;
    picc_.Activate(fsdi, cid);
    return true;
}

bool TypeBCard::Halt() {
    // An idle or halted card ignores HLTB and keeps its state.
    if (state_ != State::kReady && state_ != State::kActive) {
        return false;
    }
    Leave(State::kHalted);
    return true;
}

void TypeBCard::Deactivate() { Leave(State::kIdle); }

std::optional<std::vector<std::uint8_t>> TypeBCard::Transceive(
    std::span<const std::uint8_t> frame) {
    if (state_ != State::kActive) {
        return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> answer = picc_.Receive(frame);
    // The picc going idle during Receive means the frame ended the protocol, so the card is
    // halted: WUPB wakes it again, but REQB does not.
    if (picc_.state() == Iso14443_4Picc::State::kIdle) {
        state_ = State::kHalted;
    }
    return answer;
}

}  // namespace sim
