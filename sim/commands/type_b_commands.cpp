/*
 * Serves the reader's type B commands and the module's own activation over the CardField's type B
 * card. Every handler fetches the card from the field at request time, so a card presented or
 * removed between requests is seen at once. ATTRIB always uses kAttribFsdi and kAttribCid, and
 * missing cards and failed steps map to distinct failure codes.
 */
#include "sim/commands/type_b_commands.h"

#include "core/protocol/error_codes.h"

namespace sim {

namespace {

constexpr std::uint8_t kCmdRequestB = 27;
constexpr std::uint8_t kCmdSelectB = 28;
constexpr std::uint8_t kCmdHaltB = 29;
constexpr std::uint8_t kModeReqB = 0;
constexpr std::uint8_t kModeWupB = 1;

}  // namespace

// Gives up without restarting the field when no type B card is present.
bool TypeBCommands::ActivateForModule() {
    if (field_.TypeB() == nullptr) return false;
    field_.Restart();
    TypeBCard* card = field_.TypeB();
    // REQB, not WUPB; ATTRIB is tried only when the request succeeded.
    return card->Request(false) && card->Attrib(kAttribFsdi, kAttribCid);
}

TypeBCommands::TypeBCommands(SimulatedReader& reader, CardField& field) : field_(field) {
    reader.SetHandler(kCmdRequestB, [this](const Request& request) {
        // The mode byte is checked before the card is looked up, so a malformed request fails 19
        // even with no card present.
        if (request.payload.size() != 1 ||
            (request.payload[0] != kModeReqB && request.payload[0] != kModeWupB)) {
            return Reply::Failure(LCEC_SEND_COMMAND);
        }
        TypeBCard* card = field_.TypeB();
        // Only an active card triggers the restart, which has to come before the request because
        // an active card ignores REQB and WUPB.
        if (restartsFieldForActiveCard && card != nullptr &&
            card->state() == TypeBCard::State::kActive) {
            field_.Restart();
        }
        // Mode 1 asks as WUPB, mode 0 as REQB.
        if (card == nullptr || !card->Request(request.payload[0] == kModeWupB)) {
            return Reply::Failure(LCEC_REQUEST);
        }
        return Reply::Ok(card->Atqb());
    });
    reader.SetHandler(kCmdSelectB, [this](const Request& request) {
        if (!request.payload.empty()) return Reply::Failure(LCEC_SEND_COMMAND);
        TypeBCard* card = field_.TypeB();
        if (card == nullptr) return Reply::Failure(LCEC_REQUEST);
        // Reports only select failure (8); the field and card are not restarted here.
        if (!card->Attrib(kAttribFsdi, kAttribCid)) return Reply::Failure(LCEC_SELECT);
        return Reply::Ok(card->AttribAnswer());
    });
    reader.SetHandler(kCmdHaltB, [this](const Request& request) {
        if (!request.payload.empty()) return Reply::Failure(LCEC_SEND_COMMAND);
        TypeBCard* card = field_.TypeB();
        if (card == nullptr || !card->Halt()) return Reply::Failure(LCEC_HALT);
        return Reply::Ok();
    });
}

}  // namespace sim
