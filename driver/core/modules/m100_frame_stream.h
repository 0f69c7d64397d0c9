#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/modules/m100_frame.h"

// The module's serial bytes as the reader relays them, cut into replies wherever it likes:
// one frame a reply, several, or a frame in pieces. Each reply's bytes are added in order and
// the whole frames taken out one by one; a frame whose end has not come yet stays until the
// next bytes finish it.
class M100FrameStream {
  public:
    void Append(std::span<const std::uint8_t> bytes);
    // No more bytes will come: a frame begun and never ended is given up, and the frames
    // that start inside its bytes are still found.
    void Finish() { finished_ = true; }
    bool Finished() const { return finished_; }

    // The next whole frame; its parameters stay valid until the next Append or Next.
    // Nothing when no whole frame is there yet. Bytes before a header, and a frame with a
    // wrong checksum or end byte, are passed over: the search goes on at the next header
    // byte after them (or after the bad frame's header).
    std::optional<M100Frame> Next();
    // Bytes are left (after Next found nothing: the start of a frame whose end is awaited).
    bool Pending() const { return at_ < bytes_.size(); }
    // The code of the last bytes passed over: 5 (LCEC_RECV_CRC_FALSE) for bytes that are no
    // whole frame, 3 (LCEC_RECV_TIME_OUT) for a frame given up unfinished; 0 while none was.
    int Skipped() const { return skipped_; }

  private:
    // Passes over the bytes up to the next header byte after the first unread one.
    void SkipToNextHeader(int code);

    std::vector<std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool finished_ = false;
    int skipped_ = 0;
};
