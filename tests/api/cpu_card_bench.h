#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "korvicard/KorviCardDriver.h"
#include "sim/cards/contact_card.h"
#include "sim/cards/type_a_cpu_card.h"
#include "sim/commands/cpu_card_commands.h"
#include "sim/commands/sam_slot_commands.h"
#include "sim/device/sam_slots.h"
#include "sim_fixture/request_log.h"
#include "sim_fixture/sim_handle_bench.h"

// Answers every command with its first byte and its length, then 90 00. An identity
// module's READ BINARY (class 80) is refused with 6A 82, so the module's read of a card takes
// two APDUs: the SELECT of file 6011 and its first READ BINARY.
class LengthAnswer : public sim::ApduResponder {
  public:
    sim::ApduAnswer Process(std::span<const std::uint8_t> command) override {
        if (command.size() >= 2 && command[0] == 0x80 && command[1] == 0xB0) {
            return sim::ApduAnswer::Status(0x6A, 0x82);
        }
        return {{command[0], static_cast<std::uint8_t>(command.size())}, 0x90, 0x00};
    }
};

// A command APDU of `size` bytes counting up from `first`, and LengthAnswer's answer to it.
inline std::vector<std::uint8_t> Command(std::size_t size, std::uint8_t first) {
    std::vector<std::uint8_t> apdu(size);
    for (std::size_t i = 0; i < size; ++i) apdu[i] = static_cast<std::uint8_t>(first + i);
    return apdu;
}
inline std::vector<std::uint8_t> AnswerTo(const std::vector<std::uint8_t>& apdu) {
    return {apdu[0], static_cast<std::uint8_t>(apdu.size()), 0x90, 0x00};
}

// The COS command through the handle; its result bytes, or nothing when the export failed.
inline std::optional<std::vector<std::uint8_t>> SendCos(int handle,
                                                        const std::vector<std::uint8_t>& apdu) {
    KorviCardParam record{};
    std::memcpy(record.arrCosSendBuffer, apdu.data(), apdu.size());
    record.unCosSendBufferLength = static_cast<std::uint32_t>(apdu.size());
    if (KorviCardSendCOSCommand(handle, &record) != 1) return std::nullopt;
    return std::vector<std::uint8_t>(record.arrCosResultBuffer,
                                     record.arrCosResultBuffer + record.unCosReultBufferLength);
}

// Reader command 14 with the frame or APDU in arrBuffer; the export's result.
inline int SendThroughReader(int handle, int mode, const std::vector<std::uint8_t>& bytes) {
    KorviCardParam record{};
    std::memcpy(record.arrBuffer, bytes.data(), bytes.size());
    record.nBufferSize = static_cast<int>(bytes.size());
    return KorviCardSendCpuCommand(handle, mode, &record);
}

// The resets that reach a CPU card also while it runs its block protocol, where it answers
// no request: S(DESELECT) (whatever its result: the card may be idle or halted already),
// then for type A the card number with the wake-up request 52 and RATS, for type B the
// wake-up request (mode 1, WUPB) and ATTRIB.
inline bool ResetCardInItsBlockProtocol(int handle) {
    KorviCardParam record{};
    KorviCardDeselectCpuCard(handle, &record);
    record = {};
    return KorviCardGetCardNo(handle, 0x52, &record) == 1 &&
           KorviCardResetCpuCardNoGetCardNo(handle, &record) == 1;
}
inline bool ActivateTypeB(int handle) {
    KorviCardParam record{};
    KorviCardDeselectCpuCard(handle, &record);
    record = {};
    return KorviCardRequestB(handle, 1, &record) == 1 && KorviCardSelectB(handle, &record) == 1;
}

// A simulated reader with its CPU-card command and its contact slots, reached through a C
// API handle on the callback route: a contactless CPU card goes into the field, a contact
// card into slot 0.
class CpuCardBench : public SimHandleBench {
  public:
    using Bytes = std::vector<std::uint8_t>;

    std::shared_ptr<sim::TypeACpuCard> PresentCpuCard(std::shared_ptr<sim::ApduResponder> app,
                                                      sim::AtsParameters ats = {}) {
        auto card = std::make_shared<sim::TypeACpuCard>(std::move(app), std::move(ats));
        field.PresentTypeA(card);
        return card;
    }
    // Card number and RATS through the exports, the request log emptied after.
    bool ActivateCpuCard() {
        KorviCardParam record{};
        const bool ok = KorviCardResetCpuCard(handle, &record) == 1;
        ClearRequests();
        return ok;
    }
    // A contact card in slot 0, powered and reset through the exports, the log emptied.
    std::shared_ptr<sim::ContactCard> InsertContactCard(std::shared_ptr<sim::ApduResponder> app) {
        auto card =
            std::make_shared<sim::ContactCard>(Bytes{0x3B, 0x02, 0x14, 0x50}, std::move(app));
        slots.Insert(0, card);
        KorviCardParam record{};
        KorviCardSetSamSlotIndex(handle, 0);
        KorviCardResetSam(handle, &record);
        ClearRequests();
        return card;
    }
    // Payloads of the CPU-card commands the reader decoded.
    std::vector<Bytes> CpuPayloads() const {
        return RequestPayloads(reader.Requests(), sim::CpuCardCommands::kCommand);
    }

    sim::CpuCardCommands cpu{reader, field};
    sim::SamSlots slots;
    sim::SamSlotCommands sam{reader, slots};
};
