#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The boot loader's answers in the bytes the reader relayed for its packets.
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
    bool operator==(const EspBootAnswer&) const = default;
};

// The module's bytes as the reader relays them, cut into replies wherever it likes: an
// answer may come behind other bytes (a stray byte, the ROM's boot text), or in pieces
// across replies, an escape pair cut in two included. Each reply's bytes are added in order
// and the answers taken out one by one; an answer whose end has not come yet stays until the
// next bytes finish it. What is found does not depend on where the replies were cut.
class EspBootAnswerStream {
  public:
    void Append(std::span<const std::uint8_t> bytes);
    // The next whole answer; nothing when no whole answer is there yet. Bytes that start no
    // answer are passed over.
    std::optional<EspBootAnswer> Next();
    // Bytes are left (after Next found nothing: the start of an answer whose end is awaited).
    // The end byte that closed the last frame, which may open the next one, does not count.
    bool Pending() const;
    // Forgets every byte (the module left or entered its boot loader).
    void Clear();

  private:
    // What reading at at_ gave: an answer (at_ moved to its end), bytes passed over (at_
    // moved on), or an answer begun whose end has not come (at_ kept).
    enum class Step { kAnswer, kSkip, kWait };
    // At an end byte: the SLIP frame it opens. At a response's first byte: the bare packet.
    Step ReadSlipFrame(EspBootAnswer& answer);
    Step ReadPacket(EspBootAnswer& answer);

    std::vector<std::uint8_t> bytes_;
    std::size_t at_ = 0;
    // The byte at at_ is the end byte that closed the last frame.
    bool atFrameEnd_ = false;
};
