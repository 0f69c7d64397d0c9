#pragma once

#include <memory>
#include <utility>

#include "sim/cards/card_field.h"

namespace sim {

// A card of one RF protocol held into the reader's field beside the ISO 14443 cards of
// CardField. It answers only while the antenna is on and the reader runs its protocol, and
// powers up afresh when it finds that the field has restarted since it last answered.
template <class Card>
class FieldCardSlot {
  public:
    FieldCardSlot(const CardField& field, char protocol) : field_(field), protocol_(protocol) {}

    // Puts a card into the field (null takes it out); it powers up idle.
    void Present(std::shared_ptr<Card> card) {
        card_ = std::move(card);
        PowerOn();
    }

    // The card when the reader runs this slot's protocol, else null.
    Card* Reachable() {
        if (!field_.on() || field_.protocol() != protocol_) return nullptr;
        if (restarts_ != field_.restarts()) PowerOn();
        return card_.get();
    }

  private:
    void PowerOn() {
        restarts_ = field_.restarts();
        if constexpr (requires(Card & c) { c.PowerOn(); }) {
            if (card_) card_->PowerOn();
        }
    }

    const CardField& field_;
    char protocol_;
    std::shared_ptr<Card> card_;
    unsigned restarts_ = 0;
};

}  // namespace sim
