/*
 * Runs the reader's request-reply cycle for one frame. Process decodes and checks the frame, logs
 * it, takes the next queued fault and asks the command's handler for a Reply, or builds a failure
 * when no handler exists. EncodeAnswer then encodes the reply under the reader's habits, and
 * Deliver turns it into emissions as the fault demands. Later payloads and the command's delay are
 * added afterwards, and the encoded first reply is kept for a later stale-reply fault.
 */
#include "sim/simulated_reader.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/protocol/error_codes.h"
#include "sim/kept_record.h"

namespace sim {

void SimulatedReader::SetHandler(std::uint8_t command, CommandHandler handler) {
    // An empty std::function unregisters the command, so it is erased rather than stored.
    if (handler) {
        handlers_[command] = std::move(handler);
    } else {
        handlers_.erase(command);
    }
}

bool SimulatedReader::HasHandler(std::uint8_t command) const {
    return handlers_.count(command) != 0;
}

void SimulatedReader::QueueFault(const Fault& fault) {
    // Each repetition is its own queue entry, so times 3 covers the next three accepted requests;
    // times of 0 or less queues nothing.
    for (int i = 0; i < fault.times; ++i) faults_.push_back(fault);
}

std::vector<Emission> SimulatedReader::Process(std::span<const std::uint8_t> frame) {
    Request request;
    // A rejected frame is neither logged nor counted, and it consumes no queued fault.
    if (DecodeRequest(frame, request) != RequestCheck::kOk) {
        ++rejectedFrames_;
        return {};
    }
    KeepEntry(requests_, request);
    ++requestCount_;
    std::optional<Fault> fault;
    if (!faults_.empty()) {
        fault = faults_.front();
        faults_.pop_front();
    }
    const std::uint8_t replySequence = ReplySequence(request);
    Reply reply;
    // kErrorStatus skips the handler entirely, so its side effects do not happen; under every
    // other fault the handler still runs.
    if (fault && fault->kind == FaultKind::kErrorStatus) {
        reply = Reply::Failure(fault->errorCode);
    } else {
        const auto handler = handlers_.find(request.command);
        reply = handler == handlers_.end() ? Reply::Failure(LCEC_SEND_COMMAND)
                                           : handler->second(request);
    }
    std::vector<std::uint8_t> bytes =
        EncodeAnswer(replySequence, reply.status, reply.payload, request.mask);
    std::vector<Emission> out =
        Deliver(fault ? &*fault : nullptr, bytes, reply, request, replySequence);
    // When the first reply is lost, as under kNoReply, the later payloads go with it.
    if (!out.empty()) {
        // Gaps add up: with laterGapMs 50 and two later payloads, they leave at 50 and 100, and
        // each is then shifted by reply.delayMs.
        int gap = 0;
        for (const std::vector<std::uint8_t>& later : reply.laterPayloads) {
            gap += reply.laterGapMs;
            out.push_back(
                {EncodeAnswer(ReplySequence(request), 0, later, request.mask), true, gap});
        }
    }
    for (Emission& emission : out) emission.delayMs += reply.delayMs;
    // Stored even when nothing was emitted; it holds the reply as encoded before Deliver altered
    // it.
    lastReply_ = std::move(bytes);
    return out;
}

std::uint8_t SimulatedReader::ReplySequence(const Request& request) {
    switch (habits_.sequence) {
        case SequenceHabit::kRequestPlusOne:
            return static_cast<std::uint8_t>(request.sequence + 1);
        case SequenceHabit::kEcho:
            return request.sequence;
        case SequenceHabit::kOwnCounter:
            // Pre-increment means the first reply carries 1 and 255 is followed by 0; each later
            // payload also calls this and takes its own number.
            return ++ownCounter_;
    }
    return 0;
}

std::vector<std::uint8_t> SimulatedReader::EncodeAnswer(std::uint8_t sequence, std::uint8_t status,
                                                        std::span<const std::uint8_t> payload,
                                                        const FrameMask& mask) const {
    // Successes go through EncodeReply; failures are built here so that byte 3 comes from
    // failureLengthByte rather than from the payload length.
    if (status == 0) return EncodeReply(sequence, status, payload, mask);
    std::vector<std::uint8_t> body = {sequence, status, habits_.failureLengthByte};
    body.insert(body.end(), payload.begin(), payload.end());
    return EncodeReplyFrame(body, mask);
}

std::vector<Emission> SimulatedReader::Deliver(const Fault* fault,
                                               const std::vector<std::uint8_t>& reply,
                                               const Reply& answer, const Request& request,
                                               std::uint8_t replySequence) {
    // Without a fault, the encoded reply leaves as one emission at delay 0.
    if (fault == nullptr) return {{reply}};
    switch (fault->kind) {
        case FaultKind::kNoReply:
            return {};
        case FaultKind::kDelay:
            return {{reply, true, fault->delayMs}};
        case FaultKind::kTruncate:
            return {{std::vector<std::uint8_t>(
                reply.begin(), reply.begin() + std::min(fault->truncateTo, reply.size()))}};
        case FaultKind::kZeroLength:
            return {{{0}}};
        case FaultKind::kBadCheckByte: {
            std::vector<std::uint8_t> bad = reply;
            bad.back() ^= 0x5A;
            return {{bad}};
        }
        case FaultKind::kShortReply: {
            const std::vector<std::uint8_t> body = {replySequence};
            // A shortLength of 2 keeps only the sequence byte in the body, and 1 keeps nothing.
            const std::size_t keep = fault->shortLength >= 2 ? 1 : 0;
            return {{EncodeReplyFrame(std::span(body).first(keep), request.mask)}};
        }
        case FaultKind::kStaleReply: {
            std::vector<Emission> out;
            // On the first request there is no earlier reply, so only the current one leaves.
            if (!lastReply_.empty()) out.push_back({lastReply_});
            out.push_back({reply});
            return out;
        }
        case FaultKind::kErrorStatus:
            return {{reply}};
        case FaultKind::kOverlongPayload: {
            std::vector<std::uint8_t> body = {replySequence, answer.status,
                                              static_cast<std::uint8_t>(answer.payload.size() + 1)};
            body.insert(body.end(), answer.payload.begin(), answer.payload.end());
            return {{EncodeReplyFrame(body, request.mask)}};
        }
        case FaultKind::kSplit: {
            std::vector<Emission> out;
            // A pieceSize of 0 counts as 1; a 10-byte reply in pieces of 4 leaves as 4, 4 and 2
            // bytes, and only the first is marked as starting a frame.
            const std::size_t step = std::max<std::size_t>(fault->pieceSize, 1);
            for (std::size_t at = 0; at < reply.size(); at += step) {
                const std::size_t end = std::min(at + step, reply.size());
                out.push_back({std::vector<std::uint8_t>(reply.begin() + at, reply.begin() + end),
                               at == 0, 0});
            }
            return out;
        }
        case FaultKind::kExtraReplies:
            // A negative extraCopies counts as 0, which leaves a single copy.
            return std::vector<Emission>(1 + std::max(fault->extraCopies, 0), Emission{reply});
    }
    return {{reply}};
}

}  // namespace sim
