/*
 * Joins the callback's fixed-size written pieces into request frames and packs queued reply bytes
 * back into pieces. WrittenRequest keeps the partial frame between calls and takes its total size
 * from the first piece. FillReadPiece serves the front of the output queue, one piece per call,
 * once its ready time has passed.
 */
#include "sim/callback_pieces.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "core/protocol/reader_protocol_constants.h"
#include "sim/reader_codec.h"

namespace sim {

bool WrittenRequest::Take(const unsigned char* piece, std::vector<std::uint8_t>& frame) {
    const unsigned char* data = piece;
    std::size_t count = 0;
    if (request_.empty()) {
        const std::optional<std::size_t> size =
            RequestFrameSize(std::span(piece, kCallbackFirstPieceBytes));
        // The first piece has no count byte; its leading bytes must tell the frame size, and that
        // size must fit the frame buffer.
        if (!size || *size > kFrameBufferSize) return false;
        size_ = *size;
        count = std::min(*size, kCallbackFirstPieceBytes);
    } else {
        const std::size_t remaining = size_ - request_.size();
        // Later pieces begin with a count byte: the full marker stands for a whole data area, and
        // any other value is the exact number of bytes that end the frame.
        count = piece[0] == kCallbackFullPieceCount ? kCallbackPieceDataBytes : piece[0];
        // A full piece must leave bytes still to come, and a short piece must end the frame
        // exactly; anything else drops the partial request.
        const bool fits = piece[0] == kCallbackFullPieceCount ? remaining > kCallbackPieceDataBytes
                                                              : count == remaining;
        if (!fits) {
            request_.clear();
            return false;
        }
        data = piece + 1;
    }
    request_.insert(request_.end(), data, data + count);
    if (request_.size() < size_) return true;
    frame = std::move(request_);
    // The vector is cleared after the move so that a moved-from request_ reads as empty for the
    // next frame.
    request_.clear();
    return true;
}

void FillReadPiece(std::deque<PendingOutput>& output, unsigned char* piece,
                   std::chrono::steady_clock::time_point now) {
    std::memset(piece, 0, kCallbackPieceSize);
    while (!output.empty() && output.front().sent == output.front().bytes.size()) {
        output.pop_front();
    }
    // When nothing is ready, the piece goes back as all zeros.
    if (output.empty() || output.front().ready > now) return;
    PendingOutput& next = output.front();
    const std::size_t remaining = next.bytes.size() - next.sent;
    // A frame's first piece carries its count in byte 0 and its data from byte 1.
    if (next.sent == 0 && next.startsFrame) {
        const std::size_t count = std::min(remaining, kCallbackFirstPieceBytes);
        piece[0] = static_cast<unsigned char>(count);
        std::memcpy(piece + 1, next.bytes.data(), count);
        next.sent = count;
        return;
    }
    const std::size_t count = std::min(remaining, kCallbackPieceDataBytes);
    // Continuation pieces carry count + 1 in byte 0, the full marker or the count in byte 1, and
    // data from byte 2.
    piece[0] = static_cast<unsigned char>(count + 1);
    piece[1] = remaining > kCallbackPieceDataBytes ? kCallbackFullPieceCount
                                                   : static_cast<unsigned char>(count);
    std::memcpy(piece + 2, next.bytes.data() + next.sent, count);
    next.sent += count;
}

}  // namespace sim
