#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/device/slip_stream.h"

namespace sim {

// The WiFi module's ROM boot loader as it is seen on its UART: SLIP-framed requests in,
// SLIP-framed responses out, over a flash memory of its own.
//
// Request packet: direction 00, operation, data size (2), checksum (4), data; values
// little-endian. Response packet: direction 01, the operation, data size 2, value (4, 0
// unless SetResponseValue says otherwise), then status (0 ok, 1 failed) and an error byte.
//   08 SYNC (07 07 12 20, 32 x 55): the line is synced; before that every other packet is
//      ignored (the loader has not found the line's rate yet).
//   02 FLASH_BEGIN (erase size, packet count, packet size, offset): erases the area (to FF)
//      and expects packet 0.
//   03 FLASH_DATA (data size, sequence, 8 reserved bytes, data): data size must match the
//      data and be at most the packet size; the checksum field must be EF XOR every data
//      byte; the sequence must be the one expected; the data lands at offset + sequence x
//      packet size, inside the erased area.
//   04 FLASH_END (reboot flag): ends the flashing.
// Error bytes: 05 a malformed packet or an unknown operation, 06 an operation that cannot
// be done now (no FLASH_BEGIN, out of sequence, outside the flash or the erased area), 07 a
// wrong checksum.
// By default a SYNC is answered once and the erase takes no time; SetSyncAnswers and
// SetEraseTime make the loader answer as a ROM loader on real flash does.
class EspBootLoader {
  public:
    static constexpr std::uint32_t kFlashSize = 0x100000;
    static constexpr std::uint8_t kOpFlashBegin = 0x02;
    static constexpr std::uint8_t kOpFlashData = 0x03;
    static constexpr std::uint8_t kOpFlashEnd = 0x04;
    static constexpr std::uint8_t kOpSync = 0x08;
    static constexpr std::uint8_t kErrInvalidMessage = 0x05;
    static constexpr std::uint8_t kErrFailedToAct = 0x06;
    static constexpr std::uint8_t kErrBadChecksum = 0x07;

    struct Response {
        std::uint8_t operation = 0;
        std::uint8_t status = 0;
        std::uint8_t error = 0;
        std::vector<std::uint8_t> packet;  // the response packet before SLIP framing
    };
    // What a run of UART bytes did: the packets they completed and the loader's answers
    // (fewer when it ignored or did not answer some; more for a SYNC answered several
    // times), and how long it worked before its last answer left.
    struct Exchange {
        std::size_t packets = 0;
        std::vector<Response> responses;
        int busyMs = 0;
    };

    EspBootLoader();

    // The module was reset into the boot loader: not synced, no flashing under way, the
    // line's input forgotten. The flash keeps its contents.
    void Reset();
    Exchange Receive(std::span<const std::uint8_t> bytes);
    // The SLIP frame of a response packet, as the loader sends it on its UART.
    static std::vector<std::uint8_t> Frame(std::span<const std::uint8_t> packet);

    // Fault: after answering this many more packets the loader hangs and answers nothing
    // (nullopt: it answers everything).
    void StopAnsweringAfter(std::optional<std::size_t> packets) { answersLeft_ = packets; }
    // Fault: of the packets of operation it would answer, the loader takes `after` more and
    // refuses the next one with error, doing nothing with it (a SYNC refused leaves the line
    // unsynced). Faults of one operation act in the order they were set.
    void RefuseNext(std::uint8_t operation, std::uint8_t error, std::size_t after = 0);
    // Each SYNC it takes is answered count times (the ROM loader answers 8), at least once.
    void SetSyncAnswers(std::size_t count) { syncAnswers_ = std::max<std::size_t>(count, 1); }
    // The erase before the answer to FLASH_BEGIN takes msPerMiB for each 1,048,576 bytes.
    void SetEraseTime(int msPerMiB) { eraseMsPerMiB_ = msPerMiB; }
    // The value field of its responses (a ROM loader leaves there what its operation read;
    // the flashing operations' value means nothing).
    void SetResponseValue(std::uint32_t value) { responseValue_ = value; }

    bool synced() const { return synced_; }
    bool flashing() const { return flashing_; }
    std::span<const std::uint8_t> flash() const { return flash_; }
    // Blocks written since the last FLASH_BEGIN, and the sequence expected next.
    std::uint32_t blocksWritten() const { return nextSequence_; }
    // The newest packets refused (kept_record.h), with each error, in order (error bytes).
    const std::vector<std::uint8_t>& refusals() const { return refusals_; }
    std::size_t droppedFrames() const { return line_.DroppedPackets(); }

  private:
    struct PlannedRefusal {
        std::uint8_t operation;
        std::uint8_t error;
        std::size_t after;
    };

    std::optional<Response> Handle(const std::vector<std::uint8_t>& packet);
    // The error of a refusal due for a packet of operation, counting this packet.
    std::optional<std::uint8_t> DueRefusal(std::uint8_t operation);
    Response Answer(std::uint8_t operation, std::uint8_t error);
    std::uint8_t FlashBegin(std::span<const std::uint8_t> data);
    std::uint8_t FlashData(std::span<const std::uint8_t> data, std::uint32_t checksum);

    SlipStream line_;
    std::vector<std::uint8_t> flash_;
    std::optional<std::size_t> answersLeft_;
    std::vector<PlannedRefusal> plannedRefusals_;
    std::size_t syncAnswers_ = 1;
    int eraseMsPerMiB_ = 0;
    std::uint32_t responseValue_ = 0;
    bool synced_ = false;
    bool flashing_ = false;
    std::uint32_t offset_ = 0;
    std::uint32_t eraseSize_ = 0;
    std::uint32_t packetCount_ = 0;
    std::uint32_t packetSize_ = 0;
    std::uint32_t nextSequence_ = 0;
    std::vector<std::uint8_t> refusals_;
};

}  // namespace sim
