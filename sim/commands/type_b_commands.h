#pragma once

#include <memory>

#include "sim/cards/card_field.h"
#include "sim/cards/type_b_card.h"
#include "sim/simulated_reader.h"

namespace sim {

// The reader firmware's side of the ISO 14443-B commands, on the type B card in the
// field while the reader runs protocol 'B'.
//
// Request formats (payload bytes) and answers:
//   27 request B (mode: 0 REQB, 1 WUPB)   -> the ATQB. By default a reader that left a
//                                            card active restarts the field first, so the
//                                            card answers a new session
//                                            (restartsFieldForActiveCard)
//   28 select B ()                        -> the answer to ATTRIB of the card that
//                                            answered the request; the reader's ATTRIB
//                                            gives FSDI 8 (256 bytes) and CID 0
//   29 halt B ()
// Failure codes: no card answering a request or select 6 (LCEC_REQUEST); a select with
// no card ready for it 8 (LCEC_SELECT); a halt with no card ready or active 10
// (LCEC_HALT); a malformed request 19 (LCEC_SEND_COMMAND).
class TypeBCommands {
  public:
    static constexpr std::uint8_t kAttribFsdi = 8;
    static constexpr std::uint8_t kAttribCid = 0;

    // Registers the handlers; both must outlive this object's use by the reader.
    TypeBCommands(SimulatedReader& reader, CardField& field);
    TypeBCommands(const TypeBCommands&) = delete;
    TypeBCommands& operator=(const TypeBCommands&) = delete;

    // Puts a type B card into the field (null takes it out). A test keeps its own pointer.
    void Present(std::shared_ptr<TypeBCard> card) { field_.PresentTypeB(std::move(card)); }

    // The reader's own session with the type B card, for its identity module: the field
    // restarts, then REQB and the reader's ATTRIB. True when the card is active.
    bool ActivateForModule();

    // The reader restarts the field before a request while a card it made active (by its
    // ATTRIB) is still active. A reader without the habit sends REQB or WUPB into the field
    // as it stands, where an active card ignores both.
    bool restartsFieldForActiveCard = true;

  private:
    CardField& field_;
};

}  // namespace sim
