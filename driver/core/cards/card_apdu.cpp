/*
 * Reads the result of an APDU held in a card record, and sends one. ApduResult clamps the stated
 * length to the result buffer, so a length set too large never reads past it. The other readers
 * build on that view. SendCardApdu zeroes the record, copies the command in and passes it to the
 * SAM or card path.
 */
#include "core/cards/card_apdu.h"

#include <algorithm>
#include <cstring>

#include "core/protocol/reader_session.h"

std::span<const std::uint8_t> ApduResult(const KorviCardParam& record) {
    return {record.arrCosResultBuffer,
            std::min<std::size_t>(record.unCosReultBufferLength, sizeof record.arrCosResultBuffer)};
}

std::span<const std::uint8_t> ApduData(const KorviCardParam& record) {
    const std::span<const std::uint8_t> result = ApduResult(record);
    // A 5-byte result gives 3 data bytes; a result of 2 bytes or fewer gives none.
    return result.first(result.size() > 2 ? result.size() - 2 : 0);
}

bool ApduStatusIs(const KorviCardParam& record, std::uint8_t sw1, std::uint8_t sw2) {
    const std::span<const std::uint8_t> result = ApduResult(record);
    return result.size() >= 2 && result[result.size() - 2] == sw1 && result.back() == sw2;
}

bool ApduStartsWith(const KorviCardParam& record, std::uint8_t sw1) {
    const std::span<const std::uint8_t> result = ApduResult(record);
    return result.size() >= 2 && result[0] == sw1;
}

// text must have room for twice bytes.size() characters.
void FormatHex(std::span<const std::uint8_t> bytes, char* text, bool upperCase) {
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    for (const std::uint8_t byte : bytes) {
        *text++ = digits[byte >> 4];
        *text++ = digits[byte & 0x0F];
    }
}

bool SendCardApdu(ReaderSession& session, KorviCardParamLong& record,
                  std::span<const std::uint8_t> apdu, bool sam) {
    // Zeroing leaves nBufferSize at 0, so the card path sends only these bytes. An empty apdu
    // leaves a length of 0, which that path refuses.
    record = {};
    // A longer apdu is cut to the buffer's room rather than refused.
    const std::size_t length = std::min(apdu.size(), sizeof record.param.arrCosSendBuffer);
    std::memcpy(record.param.arrCosSendBuffer, apdu.data(), length);
    record.param.unCosSendBufferLength = static_cast<std::uint32_t>(length);
    return sam ? session.SendSamAPDU(&record.param) : session.Iso14443SendCOSCommand(&record.param);
}
