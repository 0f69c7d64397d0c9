/*
 * Handles command 14 by reading the payload as one raw ISO 14443-4 frame or as an APDU, and passes
 * it to a TypeACpuCard in the field, or else to an active TypeBCard. PassFrame records every frame
 * in frames_ before sending it. PassApdu goes through ExchangeApduWithCard and first sends RATS to
 * a type A card that waits for it. Answered turns the card's answer into a reply and sets the
 * reply's delay from the picc's work time.
 */
#include "sim/commands/cpu_card_commands.h"

#include <chrono>

#include "core/protocol/error_codes.h"
#include "sim/cards/type_a_cpu_card.h"
#include "sim/device/iso14443_4_pcd.h"
#include "sim/kept_record.h"

namespace sim {

namespace {

constexpr std::uint8_t kTransparentMode = 4;
constexpr std::size_t kMaxReplyPayload = 251;
constexpr std::size_t kMaxApduResponse = 258;  // 256 data bytes and the status word
constexpr std::uint8_t kReaderRats = 0x80;     // FSD 256, CID 0

Reply Failed() { return Reply::Failure(LCEC_SEND_COMMAND); }

// The card's answer (a failure when it gave none that fits a reply), once the time the
// card took has passed.
Reply Answered(std::optional<std::vector<std::uint8_t>> answer, Iso14443_4Picc* card) {
    // No answer, or an answer over 251 bytes, becomes failure 19.
    Reply reply =
        answer && answer->size() <= kMaxReplyPayload ? Reply::Ok(std::move(*answer)) : Failed();
    if (card != nullptr) {
        // Rounded up to whole milliseconds: a card that worked 1.2 ms delays the reply by 2 ms.
        reply.delayMs = static_cast<int>(
            std::chrono::ceil<std::chrono::milliseconds>(card->TakeWorkTime()).count());
    }
    return reply;
}

}  // namespace

CpuCardCommands::CpuCardCommands(SimulatedReader& reader, CardField& field) : field_(field) {
    // The handler captures this, so this object must outlive the reader's use of it.
    reader.SetHandler(kCommand, [this](const Request& request) { return Handle(request); });
}

TypeBCard* CpuCardCommands::ActiveTypeB() const {
    TypeBCard* card = field_.TypeB();
    return card != nullptr && card->state() == TypeBCard::State::kActive ? card : nullptr;
}

std::optional<std::vector<std::uint8_t>> CpuCardCommands::ExchangeTypeBApdu(
    std::span<const std::uint8_t> apdu) {
    TypeBCard* card = ActiveTypeB();
    if (card == nullptr) return std::nullopt;
    // This path is not bound by a reply's size, so it allows a full 258-byte response.
    return ExchangeApduWithCard(card->picc(), apdu, kMaxApduResponse);
}

Reply CpuCardCommands::Handle(const Request& request) {
    const std::vector<std::uint8_t>& p = request.payload;
    // Two header bytes and at least one body byte are needed.
    if (p.size() < 3) return Failed();
    const std::span<const std::uint8_t> body(p.data() + 2, p.size() - 2);
    // The length form is tried first: 00 05 plus five bytes is a frame, and so is a mode-0 request
    // whose count matches. A request 04 03 plus three bytes reads as length 0x0403, which fails
    // here and falls to the mode form.
    if ((static_cast<std::size_t>(p[0]) << 8 | p[1]) == body.size()) return PassFrame(body);
    // Only the body size's low byte is compared: a 300-byte body passes with a count of 0x2C.
    if (p[1] != static_cast<std::uint8_t>(body.size())) return Failed();
    return p[0] == kTransparentMode ? PassFrame(body) : PassApdu(body);
}

Reply CpuCardCommands::PassFrame(std::span<const std::uint8_t> frame) {
    KeepEntry(frames_, std::vector<std::uint8_t>(frame.begin(), frame.end()));
    std::optional<std::vector<std::uint8_t>> answer;
    Iso14443_4Picc* card = nullptr;
    // A type A CPU card takes precedence; a type A card of another kind fails the cast, and the
    // type B card is tried instead.
    if (auto* typeA = dynamic_cast<TypeACpuCard*>(field_.TypeA())) {
        answer = typeA->Transceive(frame);
        // The card's work time is charged even when it gave no answer.
        card = &typeA->picc();
    } else if (TypeBCard* typeB = ActiveTypeB()) {
        answer = typeB->Transceive(frame);
        card = &typeB->picc();
    }
    return Answered(std::move(answer), card);
}

Reply CpuCardCommands::PassApdu(std::span<const std::uint8_t> apdu) {
    Iso14443_4Picc* card = nullptr;
    if (auto* typeA = dynamic_cast<TypeACpuCard*>(field_.TypeA())) {
        // A type A CPU card that is not selected leaves card null, and the type B card is not
        // tried.
        if (typeA->state() == TypeACard::State::kActive) {
            card = &typeA->Protocol();
            if (card->state() == Iso14443_4Picc::State::kWaitingForRats) {
                const std::uint8_t rats[] = {Iso14443_4Picc::kRats, kReaderRats};
                // The RATS answer itself is dropped; only its absence fails the request.
                if (!card->Receive(rats)) return Failed();
            }
        }
    } else if (TypeBCard* typeB = ActiveTypeB()) {
        card = &typeB->picc();
    }
    if (card == nullptr) return Failed();
    // The response is capped at kMaxReplyPayload so that it fits a reply.
    return Answered(ExchangeApduWithCard(*card, apdu, kMaxReplyPayload), card);
}

}  // namespace sim
