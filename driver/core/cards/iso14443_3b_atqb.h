#pragma once

#include <cstdint>
#include <optional>
#include <span>

// What a type B card's answer to request (ATQB) says of its ISO/IEC 14443-4 protocol: the
// frame size it takes, its frame waiting time and whether its blocks may carry a CID. The
// defaults (frames of 32 bytes, FWI 4, no CID) stand for a card whose answer was no ATQB.
struct AtqbProtocol {
    std::uint8_t fsci = 2;      // maximum frame size code (high nibble of protocol info byte 2)
    std::uint8_t fwi = 4;       // frame waiting time integer (high nibble of byte 3)
    bool cidSupported = false;  // frame option b1 (the lowest bit) of byte 3
};

// The ATQB: 50, PUPI (4), application data (4), protocol info (3, or 4 in an extended
// ATQB), whatever bytes follow it in the answer (the reader's CRC bytes, say). Nothing for an
// answer shorter than an ATQB or with another first byte.
std::optional<AtqbProtocol> ParseAtqb(std::span<const std::uint8_t> answer);
