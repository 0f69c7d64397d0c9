/*
 * Turns a module's answer frames into reply payloads and wraps them in one success reply whose
 * later payloads follow at the relay's gap. RelayPayloads either joins all frames into one stream
 * cut into fixed-size pieces, or groups whole frames, starting a new payload when the frame count
 * is reached or the next frame would pass kMaxReplyPayload.
 */
#include "sim/commands/module_relay.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/protocol/reader_protocol_constants.h"

namespace sim {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The bytes in replies of step bytes each.
void CutInto(const Bytes& bytes, std::size_t step, std::vector<Bytes>& payloads) {
    // Ten bytes with step 4 give payloads of 4, 4 and 2; empty bytes add none.
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        const std::size_t end = std::min(at + step, bytes.size());
        payloads.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                              bytes.begin() + static_cast<std::ptrdiff_t>(end));
    }
}

}  // namespace

std::vector<Bytes> RelayPayloads(const std::vector<Bytes>& frames, const ModuleRelay& relay) {
    std::vector<Bytes> payloads;
    if (relay.bytesPerReply != 0) {
        Bytes stream;
        for (const Bytes& frame : frames) stream.insert(stream.end(), frame.begin(), frame.end());
        CutInto(stream, std::min(relay.bytesPerReply, kMaxReplyPayload), payloads);
        return payloads;
    }
    const std::size_t perReply =
        relay.framesPerReply == 0 ? std::numeric_limits<std::size_t>::max() : relay.framesPerReply;
    Bytes reply;
    std::size_t inReply = 0;
    for (const Bytes& frame : frames) {
        // The inReply guard keeps an empty payload from being pushed; a frame over the limit
        // always flushes the open payload first.
        if (inReply == perReply ||
            (inReply > 0 && reply.size() + frame.size() > kMaxReplyPayload)) {
            payloads.push_back(std::move(reply));
            reply.clear();
            inReply = 0;
        }
        // A 600-byte frame under the 251-byte limit becomes 251, 251 and 98 bytes, sharing no
        // payload with its neighbours.
        if (frame.size() > kMaxReplyPayload) {
            CutInto(frame, kMaxReplyPayload, payloads);
            continue;
        }
        reply.insert(reply.end(), frame.begin(), frame.end());
        ++inReply;
    }
    if (inReply > 0) payloads.push_back(std::move(reply));
    return payloads;
}

Reply RelayReply(const std::vector<Bytes>& frames, const ModuleRelay& relay) {
    std::vector<Bytes> payloads = RelayPayloads(frames, relay);
    if (payloads.empty()) return Reply::Ok();
    // With firstReplyEmpty every payload goes to the later replies; otherwise the first is moved
    // into the reply itself.
    const auto later = payloads.begin() + (relay.firstReplyEmpty ? 0 : 1);
    Reply reply = Reply::Ok(relay.firstReplyEmpty ? Bytes{} : std::move(payloads.front()));
    reply.laterPayloads.assign(std::make_move_iterator(later),
                               std::make_move_iterator(payloads.end()));
    reply.laterGapMs = relay.gapMs;
    return reply;
}

}  // namespace sim
