/*
 * Connects reader command handlers to a SamvModule and keeps the reader-side state in the public
 * fields the handlers read and write. When a card path is given, the module's card link is wrapped
 * so that each answered APDU and its response are remembered for commands 244 and 245. A frame
 * (38) goes to the module and restarts the arrival simulation; each poll (246) then steps through
 * `arrivals`, and reads (40) see only the held bytes counted as arrived so far. Most handlers
 * capture `this` or a member by reference, so this object must outlive the reader's use of them.
 */
#include "sim/commands/samv_commands.h"

#include <algorithm>
#include <utility>

#include "core/protocol/error_codes.h"
#include "sim/kept_record.h"

namespace sim {

namespace {

constexpr std::uint8_t kCmdToSamv = 38;
constexpr std::uint8_t kCmdCosResult = 39;
constexpr std::uint8_t kCmdReadHeld = 40;
constexpr std::uint8_t kCmdGetSdt = 239;
constexpr std::uint8_t kCmdClearSdt = 240;
constexpr std::uint8_t kCmdResultTag = 241;
constexpr std::uint8_t kCmdGetPower = 242;
constexpr std::uint8_t kCmdSetPower = 243;
constexpr std::uint8_t kCmdLastApdu = 244;
constexpr std::uint8_t kCmdLastApduResult = 245;
constexpr std::uint8_t kCmdHeldCount = 246;
constexpr std::uint32_t kMaxRead = 240;

// Little-endian value of four bytes from offset; callers check the payload size before calling.
std::uint32_t Word(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{bytes[offset + i]} << (8 * i);
    return value;
}

std::vector<std::uint8_t> WordBytes(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// A handler taking one 4-byte value.
CommandHandler SetWord(std::uint32_t& target) {
    // Captures the target by reference, so the target must outlive the registered handler; any
    // payload other than exactly four bytes fails 19 and leaves the target unchanged.
    return [&target](const Request& request) {
        if (request.payload.size() != 4) return Reply::Failure(LCEC_SEND_COMMAND);
        target = Word(request.payload, 0);
        return Reply::Ok();
    };
}

// A handler without payload answering the bytes it holds.
CommandHandler Answer(const std::vector<std::uint8_t>& bytes) {
    // The vector is captured by reference, so each request answers its contents at that moment,
    // including later changes such as a clear or a recorded APDU.
    return [&bytes](const Request& request) {
        if (!request.payload.empty()) return Reply::Failure(LCEC_SEND_COMMAND);
        return Reply::Ok(bytes);
    };
}

}  // namespace

SamvCommands::SamvCommands(SimulatedReader& reader, SamvModule& module, CardApduPath field,
                           CardActivation activation) {
    module.cardActivation = std::move(activation);
    // Without a card path, the module's card link is left as it was.
    if (field) {
        module.cardLink = [this, field = std::move(field)](std::span<const std::uint8_t> apdu) {
            std::optional<std::vector<std::uint8_t>> response = field(apdu);
            // Only exchanges the card answered are recorded; a missing response keeps the previous
            // APDU and answer.
            if (response) {
                lastApdu.assign(apdu.begin(), apdu.end());
                lastApduResult = *response;
            }
            return response;
        };
    }
    reader.SetHandler(kCmdToSamv, [this, &module](const Request& request) {
        module.Receive(request.payload);
        // A new frame restarts the polls: with no arrivals listed every held byte counts as
        // arrived, otherwise none do until the first poll.
        pollsAfterFrame_ = 0;
        arrived_ = arrivals.empty() ? kAll : 0;
        return Reply::Ok();
    });
    reader.SetHandler(kCmdHeldCount, [this, &module](const Request& request) {
        if (!request.payload.empty()) return Reply::Failure(LCEC_SEND_COMMAND);
        // Each poll advances to the next arrivals entry and, once the list is used up, to all.
        // With arrivals {3, 10} and 20 bytes held, the polls report 3, 10, then 20.
        arrived_ = pollsAfterFrame_ < arrivals.size() ? arrivals[pollsAfterFrame_++] : kAll;
        return Reply::Ok(
            WordBytes(static_cast<std::uint32_t>(std::min(module.held.size(), arrived_))));
    });
    reader.SetHandler(kCmdReadHeld, [this, &module](const Request& request) {
        if (request.payload.size() != 8) return Reply::Failure(LCEC_SEND_COMMAND);
        const std::uint32_t offset = Word(request.payload, 0);
        const std::uint32_t count = Word(request.payload, 4);
        // The offset is not checked; it is clipped instead. With 10 bytes held, 6 arrived, offset
        // 4 and count 5, start is 4 and end min(9, 6) = 6, so 2 bytes return; an offset at or past
        // 6 returns none.
        if (count > kMaxRead) return Reply::Failure(LCEC_SEND_COMMAND);
        const std::size_t held = std::min(module.held.size(), arrived_);
        const std::size_t start = std::min<std::size_t>(offset, held);
        const std::size_t end = std::min<std::size_t>(start + count, held);
        return Reply::Ok({module.held.begin() + static_cast<std::ptrdiff_t>(start),
                          module.held.begin() + static_cast<std::ptrdiff_t>(end)});
    });
    reader.SetHandler(kCmdCosResult, [this](const Request& request) {
        // Any payload, empty included, is stored, and none is refused.
        KeepEntry(cosResults, request.payload);
        return Reply::Ok();
    });
    reader.SetHandler(kCmdGetSdt, Answer(sdtCommand));
    reader.SetHandler(kCmdClearSdt, [this](const Request& request) {
        if (!request.payload.empty()) return Reply::Failure(LCEC_SEND_COMMAND);
        sdtCommand.clear();
        return Reply::Ok();
    });
    // Both setters share SetWord, so each needs exactly four bytes.
    reader.SetHandler(kCmdResultTag, SetWord(resultTag));
    reader.SetHandler(kCmdSetPower, SetWord(powerStatus));
    reader.SetHandler(kCmdGetPower, [this](const Request& request) {
        if (!request.payload.empty()) return Reply::Failure(LCEC_SEND_COMMAND);
        return Reply::Ok(WordBytes(powerStatus));
    });
    // Both answer through references, so they report the latest exchange at the moment of the
    // request.
    reader.SetHandler(kCmdLastApdu, Answer(lastApdu));
    reader.SetHandler(kCmdLastApduResult, Answer(lastApduResult));
}

}  // namespace sim
