/*
 * Reads a type B card's ATQB: it checks the length and the leading byte, then takes FSCI, FWI and
 * CID support from the protocol info bytes.
 */
#include "core/cards/iso14443_3b_atqb.h"

namespace {

constexpr std::uint8_t kAtqbCode = 0x50;
constexpr std::size_t kAtqbSize = 12;
constexpr std::size_t kProtocolInfo = 9;
constexpr std::uint8_t kCidSupported = 0x01;

}  // namespace

std::optional<AtqbProtocol> ParseAtqb(std::span<const std::uint8_t> answer) {
    if (answer.size() < kAtqbSize || answer[0] != kAtqbCode) {
        return std::nullopt;
    }
    // Protocol info starts at offset 9, after 50, PUPI and application data; the 12-byte minimum
    // guarantees info[2] exists.
    const std::span<const std::uint8_t> info = answer.subspan(kProtocolInfo);
    return AtqbProtocol{static_cast<std::uint8_t>(info[1] >> 4),
                        static_cast<std::uint8_t>(info[2] >> 4), (info[2] & kCidSupported) != 0};
}
