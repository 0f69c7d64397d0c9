/*
 * Carries out the reader's type A and Mifare Classic commands on whatever card CardField reports;
 * every handler checks the payload size first and answers a malformed request with kMalformed
 * before touching the card. Card results come back as CardStatus values that Answer turns into
 * replies. Besides the card, handlers share the key table (written by command 10, read by command
 * 4), the beep record and a buffer emptied by each command 41.
 */
#include "sim/commands/mifare_commands.h"

#include <algorithm>
#include <optional>

#include "core/protocol/error_codes.h"
#include "sim/device/iso14443_3_pcd.h"
#include "sim/kept_record.h"

namespace sim {
namespace {

using Payload = std::vector<std::uint8_t>;

// Takes both the 0x60/0x61 forms and the plain 0/1 forms; any other mode gives nullopt, which each
// caller turns into its own refusal code.
std::optional<MifareClassicCard::KeyType> KeyTypeOf(std::uint8_t mode) {
    if (mode == 0x60 || mode == 0x00) return MifareClassicCard::KeyType::kA;
    if (mode == 0x61 || mode == 0x01) return MifareClassicCard::KeyType::kB;
    return std::nullopt;
}

// A card's answer as the reader reports it: refusals carry the command's own code, a
// missing authentication code 9.
Reply Answer(CardStatus status, std::uint8_t refused, Payload payload = {}) {
    // Every status other than kOk and kNotAuthenticated collapses into the refused code, and the
    // payload goes out only on success.
    switch (status) {
        case CardStatus::kOk:
            return Reply::Ok(std::move(payload));
        case CardStatus::kNotAuthenticated:
            return Reply::Failure(LCEC_AUTHENTICATION);
        default:
            return Reply::Failure(refused);
    }
}

// Four bytes little-endian from at: 10 27 00 00 gives 10000. Callers have required a 5-byte
// payload, so at = 1 stays in range.
std::uint32_t Value(const Payload& p, std::size_t at) {
    return static_cast<std::uint32_t>(p[at]) | static_cast<std::uint32_t>(p[at + 1]) << 8 |
           static_cast<std::uint32_t>(p[at + 2]) << 16 |
           static_cast<std::uint32_t>(p[at + 3]) << 24;
}

// Callers fix the payload size so the key ends at the payload's end: bytes 2 to 7 of the 8-byte
// requests of 10 and 46, bytes 5 to 10 of the 11-byte request of 51.
MifareClassicCard::Key KeyAt(const Payload& p, std::size_t at) {
    MifareClassicCard::Key key{};
    std::copy(p.begin() + static_cast<std::ptrdiff_t>(at),
              p.begin() + static_cast<std::ptrdiff_t>(at + key.size()), key.begin());
    return key;
}

// ATQA low byte first, SAK, then the UID (all of it, or its first four bytes).
Payload CardIdentity(const TypeACard& card, bool firstFourOnly) {
    // For ATQA 0x0044, SAK 0x08 and a four-byte UID this gives 44 00 08 and the UID, seven bytes;
    // firstFourOnly needs a UID of at least four bytes.
    Payload out{static_cast<std::uint8_t>(card.Atqa()), static_cast<std::uint8_t>(card.Atqa() >> 8),
                card.Sak()};
    const std::vector<std::uint8_t> uid = card.Uid();
    out.insert(out.end(), uid.begin(), firstFourOnly ? uid.begin() + 4 : uid.end());
    return out;
}

constexpr std::uint8_t kMalformed = LCEC_SEND_COMMAND;

}  // namespace

MifareCommands::MifareCommands(SimulatedReader& reader, CardField& field) : field_(field) {
    // Both key rows start with the transport key in all 40 sectors, so command 4 can authenticate
    // before any key is loaded.
    for (auto& byType : keys_) byType.fill(MifareClassicCard::kTransportKey);
    Register(reader);
}

TypeACard* MifareCommands::Activate(std::uint8_t mode) {
    TypeACard* card = field_.TypeA();
    // Failing either the request or RunAnticollision gives null, which commands 50 and 51 report
    // as LCEC_REQUEST; only the optional's presence is tested here.
    if (card == nullptr || !card->Request(mode) || !RunAnticollision(*card, true)) return nullptr;
    return card;
}

MifareClassicCard* MifareCommands::Classic() const {
    // Null both for an empty field and for a type A card that is not Mifare Classic, so
    // Classic-only commands refuse with their own code.
    return dynamic_cast<MifareClassicCard*>(field_.TypeA());
}

void MifareCommands::Sound(std::uint16_t time) {
    // A time of 0 records nothing.
    if (time != 0) KeepEntry(beeps_, time);
}

void MifareCommands::Register(SimulatedReader& reader) {
    reader.SetHandler(1, [this](const Request& r) {
        if (r.payload.size() != 1) return Reply::Failure(kMalformed);
        TypeACard* card = field_.TypeA();
        if (card == nullptr || !card->Request(r.payload[0])) return Reply::Failure(LCEC_REQUEST);
        return Reply::Ok({static_cast<std::uint8_t>(card->Atqa()),
                          static_cast<std::uint8_t>(card->Atqa() >> 8)});
    });
    // An empty field gives LCEC_REQUEST, while a card that yields no UID gives LCEC_ANTICOLL.
    reader.SetHandler(2, [this](const Request& r) {
        if (!r.payload.empty()) return Reply::Failure(kMalformed);
        TypeACard* card = field_.TypeA();
        if (card == nullptr) return Reply::Failure(LCEC_REQUEST);
        std::optional<std::vector<std::uint8_t>> uid = RunAnticollision(*card, false);
        if (!uid) return Reply::Failure(LCEC_ANTICOLL);
        return Reply::Ok(std::move(*uid));
    });
    reader.SetHandler(3, [this](const Request& r) {
        if (r.payload.size() != 4) return Reply::Failure(kMalformed);
        TypeACard* card = field_.TypeA();
        if (card == nullptr) return Reply::Failure(LCEC_REQUEST);
        const std::optional<std::uint8_t> sak =
            SelectFirstLevel(*card, std::span(r.payload).first<4>());
        if (!sak) return Reply::Failure(LCEC_SELECT);
        return Reply::Ok({*sak});
    });

    // Authentication with a loaded key (4) or with the key in the request (46).
    const auto authenticate = [this](std::uint8_t mode, std::uint8_t sector,
                                     const std::optional<Key>& given) {
        // A non-Classic card, an unknown key mode or a sector past the card's last fail as
        // authentication before the card is asked; the card authenticates at the sector's trailer
        // block and success answers the first four UID bytes.
        MifareClassicCard* card = Classic();
        const auto type = KeyTypeOf(mode);
        if (card == nullptr || !type || sector >= card->SectorCount()) {
            return Reply::Failure(LCEC_AUTHENTICATION);
        }
        const Key& key = given ? *given : LoadedKey(*type, sector);
        const CardStatus status = card->Authenticate(
            *type, static_cast<std::uint8_t>(MifareClassicCard::TrailerBlock(sector)), key);
        const std::vector<std::uint8_t> uid = card->Uid();
        return Answer(status, LCEC_AUTHENTICATION, {uid.begin(), uid.begin() + 4});
    };
    reader.SetHandler(4, [authenticate](const Request& r) {
        if (r.payload.size() != 2) return Reply::Failure(kMalformed);
        return authenticate(r.payload[0], r.payload[1], std::nullopt);
    });
    reader.SetHandler(46, [authenticate](const Request& r) {
        if (r.payload.size() != 8) return Reply::Failure(kMalformed);
        return authenticate(r.payload[0], r.payload[1], KeyAt(r.payload, 2));
    });

    reader.SetHandler(5, [this](const Request& r) {
        if (!r.payload.empty()) return Reply::Failure(kMalformed);
        TypeACard* card = field_.TypeA();
        // Both an empty field and a card whose Halt refuses give LCEC_HALT.
        return card != nullptr && card->Halt() ? Reply::Ok() : Reply::Failure(LCEC_HALT);
    });
    reader.SetHandler(6, [this](const Request& r) {
        if (r.payload.size() != 1) return Reply::Failure(kMalformed);
        TypeACard* card = field_.TypeA();
        if (card == nullptr) return Reply::Failure(LCEC_READ);
        std::array<std::uint8_t, 16> data{};
        // A read that needs authentication reports LCEC_AUTHENTICATION rather than LCEC_READ,
        // through Answer.
        const CardStatus status = card->Read(r.payload[0], data);
        return Answer(status, LCEC_READ, {data.begin(), data.end()});
    });
    reader.SetHandler(7, [this](const Request& r) {
        // Only one data byte is required here; the card's Write decides which lengths it accepts.
        if (r.payload.size() < 2) return Reply::Failure(kMalformed);
        TypeACard* card = field_.TypeA();
        if (card == nullptr) return Reply::Failure(LCEC_WRITE);
        return Answer(card->Write(r.payload[0], std::span(r.payload).subspan(1)), LCEC_WRITE);
    });
    reader.SetHandler(37, [this](const Request& r) {
        // A 17th byte is tolerated; only the first 16 reach the card.
        if (r.payload.size() != 16 && r.payload.size() != 17) return Reply::Failure(kMalformed);
        MifareClassicCard* card = Classic();
        if (card == nullptr) return Reply::Failure(LCEC_WRITE);
        return Answer(card->WriteManufacturerBlock(std::span(r.payload).first(16)), LCEC_WRITE);
    });

    // Value operations: 8 and 9 store their result into the block they read.
    const auto valueOp = [this](const Request& r, std::size_t size, std::uint8_t refused,
                                auto&& op) {
        if (r.payload.size() != size) return Reply::Failure(kMalformed);
        MifareClassicCard* card = Classic();
        if (card == nullptr) return Reply::Failure(refused);
        return Answer(op(*card), refused);
    };
    reader.SetHandler(8, [valueOp](const Request& r) {
        // Payload 04 01 00 00 00 adds 1 to block 4 and transfers the result back into block 4; a
        // failing increment skips the transfer, and a failing transfer also reports
        // LCEC_INCREMENT.
        return valueOp(r, 5, LCEC_INCREMENT, [&](MifareClassicCard& card) {
            const CardStatus status = card.Increment(r.payload[0], Value(r.payload, 1));
            return status == CardStatus::kOk ? card.Transfer(r.payload[0]) : status;
        });
    });
    reader.SetHandler(9, [valueOp](const Request& r) {
        return valueOp(r, 5, LCEC_DECREMENT, [&](MifareClassicCard& card) {
            const CardStatus status = card.Decrement(r.payload[0], Value(r.payload, 1));
            return status == CardStatus::kOk ? card.Transfer(r.payload[0]) : status;
        });
    });
    reader.SetHandler(12, [valueOp](const Request& r) {
        return valueOp(r, 1, LCEC_RESTORE,
                       [&](MifareClassicCard& card) { return card.Restore(r.payload[0]); });
    });
    reader.SetHandler(13, [valueOp](const Request& r) {
        return valueOp(r, 1, LCEC_TRANSFER,
                       [&](MifareClassicCard& card) { return card.Transfer(r.payload[0]); });
    });

    reader.SetHandler(10, [this](const Request& r) {
        if (r.payload.size() != 8) return Reply::Failure(kMalformed);
        const auto type = KeyTypeOf(r.payload[0]);
        // The sector limit is 40 whatever card is present; a rejected request leaves the table
        // unchanged.
        if (!type || r.payload[1] >= kKeySectors) return Reply::Failure(LCEC_LOADKEY);
        // Row 0 holds key A, row 1 key B: payload 60 05 and six key bytes replace key A of sector
        // 5 for later command 4 requests.
        keys_[*type == KeyType::kA ? 0 : 1][r.payload[1]] = KeyAt(r.payload, 2);
        return Reply::Ok();
    });
    reader.SetHandler(11, [this](const Request& r) {
        if (r.payload.size() != 2) return Reply::Failure(kMalformed);
        // Little-endian: 10 00 gives 16; 00 00 records no beep.
        Sound(static_cast<std::uint16_t>(r.payload[0] | r.payload[1] << 8));
        return Reply::Ok();
    });
    reader.SetHandler(41, [this](const Request& r) {
        if (!r.payload.empty()) return Reply::Failure(kMalformed);
        // A moved-from vector is valid but unspecified, so clear makes the next 41 answer empty
        // until SetReaderBuffer fills it again.
        Payload out = std::move(buffer_);
        buffer_.clear();
        return Reply::Ok(std::move(out));
    });

    reader.SetHandler(50, [this](const Request& r) {
        if (r.payload.size() != 4) return Reply::Failure(kMalformed);
        // The two reserved bytes are never read, and the beep time here is one byte, so at most
        // 255.
        TypeACard* card = Activate(r.payload[0]);
        if (card == nullptr) return Reply::Failure(LCEC_REQUEST);
        Sound(r.payload[1]);
        return Reply::Ok(CardIdentity(*card, false));
    });
    reader.SetHandler(51, [this](const Request& r) {
        if (r.payload.size() != 11) return Reply::Failure(kMalformed);
        const std::uint8_t block = r.payload[1], count = r.payload[2];
        const auto type = KeyTypeOf(r.payload[4]);
        // The key mode is checked only after activation, so a bad mode with a card present fails
        // as authentication, not as a request.
        if (count < 1 || count > 3) return Reply::Failure(kMalformed);
        if (Activate(r.payload[0]) == nullptr) return Reply::Failure(LCEC_REQUEST);
        MifareClassicCard* card = Classic();
        if (card == nullptr || !type) return Reply::Failure(LCEC_AUTHENTICATION);
        // Authenticates at the requested block itself with the request's key; the loaded keys play
        // no part.
        const CardStatus auth = card->Authenticate(*type, block, KeyAt(r.payload, 5));
        if (auth != CardStatus::kOk) return Answer(auth, LCEC_AUTHENTICATION);
        Payload out = CardIdentity(*card, true);
        // A failed read drops the blocks read so far and sounds nothing; count 2 answers 3
        // identity bytes, 4 UID bytes and 32 data bytes, 39 in all.
        for (int i = 0; i < count; ++i) {
            std::array<std::uint8_t, 16> data{};
            const CardStatus status = card->Read(static_cast<std::uint8_t>(block + i), data);
            if (status != CardStatus::kOk) return Answer(status, LCEC_READ);
            out.insert(out.end(), data.begin(), data.end());
        }
        Sound(r.payload[3]);
        return Reply::Ok(std::move(out));
    });
    reader.SetHandler(52, [this](const Request& r) {
        if (r.payload.size() < 3) return Reply::Failure(kMalformed);
        const std::uint8_t block = r.payload[0], count = r.payload[2];
        // Count 3 needs exactly 3 + 48 = 51 bytes.
        if (count < 1 || count > 3 || r.payload.size() != 3 + 16u * count) {
            return Reply::Failure(kMalformed);
        }
        TypeACard* card = field_.TypeA();
        if (card == nullptr) return Reply::Failure(LCEC_WRITE);
        // The first refused write stops the loop; blocks written before it stay written and no
        // beep sounds.
        for (int i = 0; i < count; ++i) {
            const CardStatus status = card->Write(static_cast<std::uint8_t>(block + i),
                                                  std::span(r.payload).subspan(3 + 16u * i, 16));
            if (status != CardStatus::kOk) return Answer(status, LCEC_WRITE);
        }
        Sound(r.payload[1]);
        return Reply::Ok();
    });

    reader.SetHandler(20, [this](const Request& r) {
        if (r.payload.size() != 1) return Reply::Failure(kMalformed);
        const char letter = static_cast<char>(r.payload[0]);
        if (letter != 'A' && letter != 'B' && letter != 'C' && letter != 'F') {
            return Reply::Failure(kMalformed);
        }
        // A FieldCardSlot answers only while this letter matches its own protocol.
        field_.SetProtocol(letter);
        return Reply::Ok();
    });
}

}  // namespace sim
