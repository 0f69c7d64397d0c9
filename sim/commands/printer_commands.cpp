/*
 * Registers four reader handlers, three over the PrinterCapture passed in and one over this
 * object's own QR record. The handlers hold the capture by reference and this object by `this`, so
 * both must stay alive and in place while the reader can call them, which is also why copying is
 * deleted. Size answers the capture's length, piece hands back a bounded slice of it, clear
 * empties it, and the QR handler appends each payload as one entry.
 */
#include "sim/commands/printer_commands.h"

#include <algorithm>

#include "core/protocol/error_codes.h"
#include "sim/kept_record.h"

namespace sim {

namespace {

constexpr std::uint8_t kCmdCaptureSize = 220;
constexpr std::uint8_t kCmdCapturePiece = 221;
constexpr std::uint8_t kCmdClearCapture = 222;
constexpr std::uint8_t kCmdQrHost = 223;
// Upper bound on the bytes one piece answer carries; a larger requested count is clipped to it
// rather than refused.
constexpr std::size_t kMaxReplyPayload = 251;

// Reads four bytes from `at` as a little-endian value; the caller has already checked the payload
// length, e.g. 10 01 00 00 gives 272.
std::uint32_t Le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace

PrinterCommands::PrinterCommands(SimulatedReader& reader, PrinterCapture& capture) {
    reader.SetHandler(kCmdCaptureSize, [&capture](const Request& request) {
        if (!request.payload.empty()) return Reply::Failure(LCEC_SEND_COMMAND);
        const auto size = static_cast<std::uint32_t>(capture.data().size());
        // The size goes out low byte first, e.g. 300 bytes gives 2C 01 00 00.
        return Reply::Ok({static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                          static_cast<std::uint8_t>(size >> 16),
                          static_cast<std::uint8_t>(size >> 24)});
    });
    reader.SetHandler(kCmdCapturePiece, [&capture](const Request& request) {
        if (request.payload.size() != 8) return Reply::Failure(LCEC_SEND_COMMAND);
        // A count of 1000 becomes 251; the offset is passed unchecked and Piece shortens the slice
        // at the copy's end.
        const std::size_t count = std::min<std::size_t>(Le32(request.payload, 4), kMaxReplyPayload);
        const auto piece = capture.Piece(Le32(request.payload, 0), count);
        return Reply::Ok({piece.begin(), piece.end()});
    });
    reader.SetHandler(kCmdClearCapture, [&capture](const Request& request) {
        if (!request.payload.empty()) return Reply::Failure(LCEC_SEND_COMMAND);
        capture.Clear();
        return Reply::Ok();
    });
    reader.SetHandler(kCmdQrHost, [this](const Request& request) {
        if (request.payload.empty()) return Reply::Failure(LCEC_SEND_COMMAND);
        // Any non-empty payload is taken as it is and kept as one entry.
        KeepEntry(qrRelayed_, request.payload);
        return Reply::Ok();
    });
}

}  // namespace sim
