/*
 * Takes M100 frames out of bytes that arrive in pieces. Append drops the bytes already consumed
 * before at_ and adds the new ones. Next parses from at_, returns each whole frame and moves past
 * it, and on a non-header byte or a bad frame jumps to the next header byte, keeping the reason in
 * skipped_.
 */
#include "core/modules/m100_frame_stream.h"

#include <algorithm>

#include "core/protocol/error_codes.h"

void M100FrameStream::Append(std::span<const std::uint8_t> bytes) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(at_));
    at_ = 0;
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

std::optional<M100Frame> M100FrameStream::Next() {
    while (Pending()) {
        const std::span<const std::uint8_t> rest = std::span(bytes_).subspan(at_);
        if (rest[0] != kM100Header) {
            SkipToNextHeader(LCEC_RECV_CRC_FALSE);
            continue;
        }
        M100Frame frame;
        const int code = ParseM100Frame(rest, frame);
        if (code == LCEC_OK) {
            at_ += kM100FrameOverhead + frame.parameters.size();
            return frame;
        }
        // A frame cut short waits for more bytes unless finished_ is set.
        if (code == LCEC_RECV_TIME_OUT && !finished_) return std::nullopt;
        SkipToNextHeader(code);
    }
    return std::nullopt;
}

void M100FrameStream::SkipToNextHeader(int code) {
    const auto from = bytes_.begin() + static_cast<std::ptrdiff_t>(at_) + 1;
    at_ = static_cast<std::size_t>(std::find(from, bytes_.end(), kM100Header) - bytes_.begin());
    skipped_ = code;
}
