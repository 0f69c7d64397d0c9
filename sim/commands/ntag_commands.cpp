/*
 * Serves NTAG get-version (100) and password authentication (103) on the type A card in the field.
 * Both use the card only when it is an NtagTag; authentication otherwise falls back to a CPU card,
 * sending it the raw PWD_AUTH frame.
 */
#include "sim/commands/ntag_commands.h"

#include <array>
#include <optional>
#include <vector>

#include "core/protocol/error_codes.h"
#include "sim/cards/type_a_cpu_card.h"

namespace sim {

namespace {

constexpr std::uint8_t kCmdNtagGetVersion = 100;
constexpr std::uint8_t kCmdNtagPwdAuth = 103;
constexpr std::uint8_t kPwdAuth = 0x1B;  // PWD_AUTH on the air

}  // namespace

NtagCommands::NtagCommands(SimulatedReader& reader, const CardField& field) : field_(field) {
    // An empty field, a non-NTAG card, any payload byte or a refused GET_VERSION all give
    // LCEC_SEND_COMMAND; success answers the eight version bytes.
    reader.SetHandler(kCmdNtagGetVersion, [this](const Request& request) {
        NtagTag* tag = Tag();
        std::array<std::uint8_t, 8> version{};
        if (!request.payload.empty() || tag == nullptr ||
            tag->GetVersion(version) != CardStatus::kOk) {
            return Reply::Failure(LCEC_SEND_COMMAND);
        }
        return Reply::Ok({version.begin(), version.end()});
    });
    reader.SetHandler(kCmdNtagPwdAuth, [this](const Request& request) {
        if (request.payload.size() != 4) return Reply::Failure(LCEC_SEND_COMMAND);
        const std::span<const std::uint8_t, 4> password(request.payload.data(), 4);
        if (NtagTag* tag = Tag()) {
            std::array<std::uint8_t, 2> pack{};
            if (tag->PwdAuth(password, pack) != CardStatus::kOk) {
                return Reply::Failure(LCEC_AUTHENTICATION);
            }
            return Reply::Ok({pack.begin(), pack.end()});
        }
        // A CPU card hears the command's frame as it is; an answer of two bytes reads as the
        // PACK.
        if (auto* card = dynamic_cast<TypeACpuCard*>(field_.TypeA())) {
            // The frame is the air command byte and the four password bytes; no answer, or one
            // that is not exactly two bytes, fails as authentication.
            std::vector<std::uint8_t> frame = {kPwdAuth};
            frame.insert(frame.end(), password.begin(), password.end());
            std::optional<std::vector<std::uint8_t>> answer = card->Transceive(frame);
            if (answer && answer->size() == 2) return Reply::Ok(std::move(*answer));
        }
        return Reply::Failure(LCEC_AUTHENTICATION);
    });
}

// Null for an empty field and for any type A card that is not an NtagTag.
NtagTag* NtagCommands::Tag() const { return dynamic_cast<NtagTag*>(field_.TypeA()); }

}  // namespace sim
