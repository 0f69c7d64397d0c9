// ISO 14443-B commands of the reader: request, select and halt of a type B card.
#include "core/cards/activated_cards.h"
#include "core/protocol/command_exchange.h"
#include "core/protocol/reader_session.h"
#include "korvicard/KorviCardDriver.h"

namespace {

// Command codes of the three type B commands. Each method sends one of them.
enum : std::uint8_t {
    kCmdRequestB = 27,
    kCmdSelectB = 28,
    kCmdHaltB = 29,
};

constexpr int kTimeout = 1000;

}  // namespace

bool ReaderSession::RequestB(int mode, KorviCardParam* record) {
    if (record == nullptr || !ArgumentsFit(*this, {ByteField(mode)})) return false;
    CardReachedOutsideBlockLayer();
    const std::uint8_t payload[] = {Low8(mode)};
    // The reply payload is copied up to the size of arrBuffer. nBufferSize gets the full reply
    // size.
    const bool answered = CommandExchange(
        *this, kCmdRequestB, payload, kTimeout, [&](std::span<const std::uint8_t> reply) {
            CopyReplyPayload(record->arrBuffer, sizeof record->arrBuffer);
            record->nBufferSize = static_cast<int>(reply.size());
        });
    // Runs whether or not the exchange succeeded. On failure blockLayer is handed an empty answer
    // instead of the reply payload.
    OnActivatedCard(*this, [&] {
        blockLayer.TypeBRequested(answered ? ReplyPayload() : std::span<const std::uint8_t>());
        return true;
    });
    return answered;
}

bool ReaderSession::SelectB(KorviCardParam* record) {
    if (record == nullptr) return false;
    CardReachedOutsideBlockLayer();
    return CommandExchange(*this, kCmdSelectB, {}, kTimeout,
                           [&](std::span<const std::uint8_t> answer) {
                               CopyReplyToBuffer(*this, *record);
                               // blockLayer is told of the activation from inside the reply
                               // handler. It receives the same answer that was copied into the
                               // record.
                               OnActivatedCard(*this, [&] {
                                   blockLayer.TypeBActivated(answer);
                                   return true;
                               });
                           });
}

bool ReaderSession::HaltB() {
    CardReachedOutsideBlockLayer();
    // There is no payload and no reply handling. The result is only whether the exchange
    // succeeded.
    return CommandExchange(*this, kCmdHaltB, {}, kTimeout);
}
