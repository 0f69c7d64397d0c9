#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/simulated_reader.h"

namespace sim {

// How the reader passes a module's output on to the driver: the module's frames, in order,
// in the payloads of its success replies to the one request. A reader may send each frame in
// a reply of its own, gather several in one, or relay the module's serial bytes as they
// come, cutting a frame across two replies.
struct ModuleRelay {
    // Whole frames gathered in one reply: 1 (the simulated reader's own habit), or 0 for as
    // many as fit one reply.
    std::size_t framesPerReply = 1;
    // Not 0: the frames' bytes in replies of this many bytes (the last one shorter), cut
    // wherever that falls; framesPerReply then does not count.
    std::size_t bytesPerReply = 0;
    // Each reply after the first leaves this long after the one before it.
    int gapMs = 0;
    // The reader answers before the module has said anything: its first reply carries
    // nothing, and the frames follow in the replies after it.
    bool firstReplyEmpty = false;
};

// The payloads of the replies that carry frames under relay, in order; none for no frames.
// No payload passes the 251 bytes of a reply: a frame longer than that is cut.
std::vector<std::vector<std::uint8_t>> RelayPayloads(
    const std::vector<std::vector<std::uint8_t>>& frames, const ModuleRelay& relay);

// A success reply with the first of them (or with nothing, firstReplyEmpty), the others as its
// later replies; no payload when there are no frames.
Reply RelayReply(const std::vector<std::vector<std::uint8_t>>& frames, const ModuleRelay& relay);

}  // namespace sim
