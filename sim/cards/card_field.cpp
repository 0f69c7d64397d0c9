/*
 * Keeps the field's protocol, power state and cards, and powers every present card up idle on each
 * restart.
 */
#include "sim/cards/card_field.h"

namespace sim {

void CardField::SetProtocol(char letter) {
    protocol_ = letter;
    if (restartsOnProtocolChange) Restart();
}

void CardField::SetOn(bool on) {
    const bool wasOn = on_;
    on_ = on;
    // Only a change from off to on restarts the field; switching on a field that is already on
    // does nothing to the cards.
    if (on && !wasOn) Restart();
}

void CardField::Restart() {
    ++restarts_;
    if (typeA_) typeA_->PowerOn();
    if (typeB_) typeB_->PowerOn();
}

void CardField::PresentTypeA(std::shared_ptr<TypeACard> card) {
    typeA_ = std::move(card);
    if (typeA_) typeA_->PowerOn();
}

void CardField::PresentTypeB(std::shared_ptr<TypeBCard> card) {
    typeB_ = std::move(card);
    if (typeB_) typeB_->PowerOn();
}

}  // namespace sim
