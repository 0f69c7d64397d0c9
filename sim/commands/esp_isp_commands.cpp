/*
 * Relays reader commands 15 to 19 to an EspWifiModule's boot loader. 15 enters the loader, 16 and
 * 17 pass whole packets, 18 passes pieces of up to kMaxPiece bytes that may complete no packet,
 * and 19 leaves, optionally sending FLASH_END first. relay_ shapes the loader's responses. It can
 * turn a refusal into a failure, drop the responses, send them as SLIP frames or raw packets, put
 * its `ahead` bytes in front, and hold back their tail. held_ carries held-back bytes between
 * requests and is cleared on entering and leaving.
 */
#include "sim/commands/esp_isp_commands.h"

#include <algorithm>

#include "core/protocol/error_codes.h"

namespace sim {

namespace {

constexpr std::uint8_t kCmdEnterIsp = 15;
constexpr std::uint8_t kCmdSync = 16;
constexpr std::uint8_t kCmdFlashBegin = 17;
constexpr std::uint8_t kCmdFlashData = 18;
constexpr std::uint8_t kCmdLeaveIsp = 19;

// FLASH_END with the flag 0: reboot into the firmware.
constexpr std::uint8_t kFlashEndPacket[] = {
    0x00, EspBootLoader::kOpFlashEnd, 0x04, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

EspIspCommands::EspIspCommands(SimulatedReader& reader, EspWifiModule& module) : module_(module) {
    reader.SetHandler(kCmdEnterIsp, [this](const Request& request) {
        if (!request.payload.empty()) return Reply::Failure(LCEC_SEND_COMMAND);
        module_.EnterBootLoader();
        // Bytes held back in an earlier session are dropped.
        held_.clear();
        return Reply::Ok();
    });
    // Sync and flash-begin share one handler, each relaying a whole packet.
    for (const std::uint8_t command : {kCmdSync, kCmdFlashBegin}) {
        reader.SetHandler(command, [this](const Request& request) {
            if (request.payload.empty()) return Reply::Failure(LCEC_SEND_COMMAND);
            return Relay(request.payload, true);
        });
    }
    reader.SetHandler(kCmdFlashData, [this](const Request& request) {
        if (request.payload.empty() || request.payload.size() > kMaxPiece) {
            return Reply::Failure(LCEC_SEND_COMMAND);
        }
        return Relay(request.payload, false);
    });
    reader.SetHandler(kCmdLeaveIsp, [this](const Request& request) {
        if (!request.payload.empty()) return Reply::Failure(LCEC_SEND_COMMAND);
        return Leave();
    });
}

Reply EspIspCommands::Relay(const std::vector<std::uint8_t>& bytes, bool wholePacket) {
    // Outside its boot loader the module's firmware takes the bytes for noise.
    if (!module_.inBootLoader()) return Reply::Failure(LCEC_RECV_TIME_OUT);
    const EspBootLoader::Exchange exchange = module_.bootLoader().Receive(bytes);
    // A data piece that completes no packet is answered as if with no responses; bytes still held
    // may go out with it.
    if (exchange.packets == 0 && !wholePacket) return Answer({});
    // Each packet needs a response, and a whole-packet command needs at least one response even
    // when no packet was counted. For example, two packets with one response is a timeout.
    if (exchange.responses.size() < std::max<std::size_t>(exchange.packets, 1)) {
        return Reply::Failure(LCEC_RECV_TIME_OUT);
    }
    Reply reply = Answer(exchange.responses);
    // The loader's busy time delays the reply.
    reply.delayMs = exchange.busyMs;
    return reply;
}

Reply EspIspCommands::Answer(const std::vector<EspBootLoader::Response>& responses) {
    if (relay_.refusalFailsReply) {
        for (const EspBootLoader::Response& response : responses) {
            // The first response with a nonzero status fails the reply and carries its status and
            // error bytes, whatever the relay form.
            if (response.status == 0) continue;
            Reply refused = Reply::Failure(LCEC_SEND_COMMAND);
            refused.payload.insert(refused.payload.end(), {response.status, response.error});
            return refused;
        }
    }
    if (relay_.form == LoaderRelay::Form::kNothing) return Reply::Ok();
    std::vector<std::vector<std::uint8_t>> frames;
    for (const EspBootLoader::Response& response : responses) {
        frames.push_back(relay_.form == LoaderRelay::Form::kSlipFrames
                             ? EspBootLoader::Frame(response.packet)
                             : response.packet);
    }
    if (!frames.empty()) {
        // The `ahead` bytes go only before the first frame.
        frames.front().insert(frames.front().begin(), relay_.ahead.begin(), relay_.ahead.end());
    }
    // The plain path is taken only when nothing is held and nothing is to be held.
    if (relay_.heldBack == 0 && held_.empty()) return RelayReply(frames, relay_.replies);
    return HoldBack(frames);
}

Reply EspIspCommands::HoldBack(const std::vector<std::vector<std::uint8_t>>& frames) {
    std::vector<std::uint8_t> fresh;
    for (const std::vector<std::uint8_t>& frame : frames) {
        fresh.insert(fresh.end(), frame.begin(), frame.end());
    }
    const auto cut =
        fresh.end() - static_cast<std::ptrdiff_t>(std::min(relay_.heldBack, fresh.size()));
    // Bytes held from the previous request go out first.
    std::vector<std::uint8_t> now = std::move(held_);
    now.insert(now.end(), fresh.begin(), cut);
    std::vector<std::uint8_t> rest(cut, fresh.end());
    held_.clear();
    Reply reply = Reply::Ok(std::move(now));
    // The held tail either waits for the next request's reply or follows in this reply after
    // heldGapMs.
    if (relay_.heldForNextRequest) {
        held_ = std::move(rest);
    } else if (!rest.empty()) {
        reply.laterPayloads.push_back(std::move(rest));
        reply.laterGapMs = relay_.heldGapMs;
    }
    return reply;
}

Reply EspIspCommands::Leave() {
    std::vector<EspBootLoader::Response> responses;
    // FLASH_END is sent only when configured and while the module is still in its boot loader.
    if (relay_.flashEndOnLeave && module_.inBootLoader()) {
        responses = module_.bootLoader().Receive(EspBootLoader::Frame(kFlashEndPacket)).responses;
    }
    Reply reply = Answer(responses);
    // Clearing after Answer drops anything Answer just held for a next request, because no request
    // follows in this session.
    held_.clear();
    module_.LeaveBootLoader();
    return reply;
}

}  // namespace sim
