#pragma once

#include <memory>

#include "sim/cards/type_a_card.h"
#include "sim/cards/type_b_card.h"

namespace sim {

// The simulated reader's RF field: whether the reader's antenna is on, the protocol the
// reader runs ('A' ISO 14443-A, 'B' ISO 14443-B, 'C' card emulation, 'F' FeliCa; 'A' at
// power-up), and the ISO 14443 cards held into it: a type A card, which answers only while
// the reader runs 'A', and a type B card, only while it runs 'B'. Each time the field
// restarts (a change of protocol by default, the antenna switched on again, the RF chip
// reset) every card powers up idle; while the antenna is off no card answers.
class CardField {
  public:
    char protocol() const { return protocol_; }
    // A change of protocol restarts the field, unless restartsOnProtocolChange is cleared.
    void SetProtocol(char letter);
    // The reader restarts the field when it changes protocol. A reader without the habit
    // leaves every card as it was: a card of the other type, which hears nothing meanwhile,
    // is found in the same state when the protocol comes back.
    bool restartsOnProtocolChange = true;

    bool on() const { return on_; }
    // Off: the cards lose their power. On again: the field restarts.
    void SetOn(bool on);
    // The field goes off and on again.
    void Restart();
    // How often the field has restarted: a card held elsewhere powers up again when it
    // finds this changed.
    unsigned restarts() const { return restarts_; }

    // Puts a card into the field (taking out the one of its type there); null empties its
    // place. The card powers up idle. A test keeps its own pointer to inspect the card.
    void PresentTypeA(std::shared_ptr<TypeACard> card);
    void RemoveTypeA() { PresentTypeA(nullptr); }
    void PresentTypeB(std::shared_ptr<TypeBCard> card);

    // The card that can answer, or null.
    TypeACard* TypeA() const { return on_ && protocol_ == 'A' ? typeA_.get() : nullptr; }
    TypeBCard* TypeB() const { return on_ && protocol_ == 'B' ? typeB_.get() : nullptr; }

  private:
    char protocol_ = 'A';
    bool on_ = true;
    unsigned restarts_ = 0;
    std::shared_ptr<TypeACard> typeA_;
    std::shared_ptr<TypeBCard> typeB_;
};

}  // namespace sim
