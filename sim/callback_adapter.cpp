/*
 * Connects a SimulatedReader to the driver's read/write callback, keyed by the handle the driver
 * passes. AttachSimulator registers a reader under a handle. SimulatorTransport then takes
 * fixed-size pieces: written pieces are joined into request frames for the reader, and read pieces
 * are filled from the reader's queued emissions. DetachSimulator drops the handle.
 */
#include "sim/callback_adapter.h"

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>

#include "core/protocol/callback_types.h"
#include "core/protocol/reader_protocol_constants.h"
#include "sim/callback_pieces.h"

namespace sim {

static_assert(std::is_same_v<decltype(&SimulatorTransport), ExtendReadWriteCallBack>);

namespace {

using Clock = std::chrono::steady_clock;

// Per-handle state; its mutex serialises the partial request and the output queue between calls on
// one handle.
struct Link {
    std::mutex mutex;
    SimulatedReader* reader = nullptr;
    WrittenRequest request;
    std::deque<PendingOutput> output;
};

std::mutex linksMutex;
std::map<int, std::shared_ptr<Link>>& Links() {
    static std::map<int, std::shared_ptr<Link>> links;
    return links;
}

// Returns a shared_ptr copy, so a concurrent DetachSimulator cannot destroy the Link while a call
// still uses it.
std::shared_ptr<Link> FindLink(int handle) {
    std::lock_guard<std::mutex> lock(linksMutex);
    const auto found = Links().find(handle);
    return found == Links().end() ? nullptr : found->second;
}

bool TakeWrittenPiece(Link& link, const unsigned char* piece) {
    std::vector<std::uint8_t> frame;
    if (!link.request.Take(piece, frame)) return false;
    if (frame.empty()) return true;
    // Delays count from when the whole frame arrived, not from when each piece is later read.
    const Clock::time_point arrival = Clock::now();
    for (Emission& emission : link.reader->Process(frame)) {
        link.output.push_back({std::move(emission.bytes), emission.startsFrame,
                               arrival + std::chrono::milliseconds(emission.delayMs), 0});
    }
    return true;
}

}  // namespace

int SimulatorTransport(int handle, int direction, unsigned char* buffer, int size) {
    // A 0 return means the piece was not handled; a buffer shorter than one piece is never
    // touched.
    if (buffer == nullptr || size < kCallbackPieceSize) return 0;
    const std::shared_ptr<Link> link = FindLink(handle);
    if (!link) return 0;
    try {
        std::lock_guard<std::mutex> lock(link->mutex);
        if (direction == kCallbackDirectionWrite) return TakeWrittenPiece(*link, buffer) ? 1 : 0;
        FillReadPiece(link->output, buffer, Clock::now());
        return 1;
    } catch (...) {
        return 0;
    }
}

// The reader is held by pointer and has to outlive the attachment; attaching a handle that is
// already in use replaces its Link, so any partial request and queued output are dropped.
void AttachSimulator(int handle, SimulatedReader& reader) {
    auto link = std::make_shared<Link>();
    link->reader = &reader;
    std::lock_guard<std::mutex> lock(linksMutex);
    Links()[handle] = std::move(link);
}

void DetachSimulator(int handle) {
    std::lock_guard<std::mutex> lock(linksMutex);
    Links().erase(handle);
}

}  // namespace sim
