#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The boot loader's answers in the bytes the reader relayed for a boot-loader packet.
//
// An answer is the ESP ROM boot loader's response packet: direction 01, the operation of
// the request it answers, data size (2, little-endian), value (4), data. For SYNC,
// FLASH_BEGIN, FLASH_DATA and FLASH_END the data is the status bytes: status (0: the packet
// was taken, else refused) and the error byte, then two reserved bytes on some chips.
// The reader may relay the module's UART bytes as they are (each packet a SLIP frame,
// C0 ... C0, several back to back) or the packets without their framing, one after the
// other; bytes that hold neither carry no answer.

inline constexpr std::uint8_t kEspOpFlashBegin = 0x02;
inline constexpr std::uint8_t kEspOpFlashData = 0x03;
inline constexpr std::uint8_t kEspOpFlashEnd = 0x04;
inline constexpr std::uint8_t kEspOpSync = 0x08;

struct EspBootAnswer {
    std::uint8_t operation = 0;
    std::uint8_t status = 0;
    std::uint8_t error = 0;
};

// The answers found in bytes, in order.
std::vector<EspBootAnswer> ReadEspBootAnswers(std::span<const std::uint8_t> bytes);

// True when an answer in bytes to operation refuses it.
bool EspBootLoaderRefused(std::span<const std::uint8_t> bytes, std::uint8_t operation);
