/*
 * Builds request frames and reads the reader's replies. SendFrame takes a mask through reply
 * recognition, EncodeRequestFrame scrambles sequence, command, length and payload, and the frame
 * is written to whichever transport the session has. ReceiveFrame then reads frames until one is
 * classified as the current request's, keeping a fallback frame while it waits. AcceptReply checks
 * and descrambles that frame and takes its sequence byte and payload length. The session's
 * requestFrame, replyFrame, sequence and lastError carry the state between these steps.
 */
#include "core/protocol/reader_frame.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/protocol/error_codes.h"
#include "core/protocol/reader_session.h"

namespace {

using Clock = std::chrono::steady_clock;

// A frame with a length byte whose check byte matches.
bool IsIntact(const std::array<std::uint8_t, kFrameBufferSize>& frame) {
    const std::size_t length = frame[0];
    // The check byte sits right after the bytes it covers: for length 5, bytes 0 to 4 are XORed
    // and compared with byte 5.
    return length != 0 && FrameCheckByte(frame.data(), length) == frame[length];
}

int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Never below 1 ms, even once the deadline has passed.
    return left > 1 ? static_cast<int>(left) : 1;
}

}  // namespace

std::uint8_t FrameCheckByte(const std::uint8_t* bytes, std::size_t count) {
    std::uint8_t check = 0;
    for (std::size_t i = 0; i < count; ++i) check ^= bytes[i];
    return check;
}

std::size_t EncodeRequestFrame(std::span<std::uint8_t, kFrameBufferSize> frame,
                               const FrameMask& mask, std::uint8_t sequence, std::uint8_t command,
                               const std::uint8_t* payload, unsigned length,
                               std::size_t packetSize) {
    std::fill(frame.begin(), frame.end(), 0);
    if (length > kMaxRequestPayload) return 0;
    const std::size_t n = length + kRequestOverhead;
    // A frame longer than one transport packet gets the fixed long-frame marker in place of its
    // length.
    frame[0] = n > packetSize ? kLongFrameLengthByte : static_cast<std::uint8_t>(n - 1);
    std::copy(mask.begin(), mask.end(), frame.begin() + 1);
    frame[5] = sequence;
    frame[6] = command;
    frame[7] = static_cast<std::uint8_t>(length >> 8);
    frame[8] = static_cast<std::uint8_t>(length);
    if (payload != nullptr && length > 0) std::memcpy(&frame[kRequestHeaderSize], payload, length);
    // Scrambles the sequence, command, both length bytes and the payload, byte i XORed with mask[i
    // % 4] and i; the fifth scrambled byte (i = 4), for example, takes mask[0] ^ 4. The mask bytes
    // stay plain at 1 to 4, where ReceiveFrame later reads them back.
    for (std::size_t i = 0; i < length + 4; ++i) {
        frame[5 + i] ^= static_cast<std::uint8_t>(mask[i % 4] ^ (i & 0xFF));
    }
    // The check byte covers the length byte, the plain mask and the scrambled bytes.
    frame[n - 1] = FrameCheckByte(frame.data(), n - 1);
    return n;
}

void DescrambleReplyFrame(std::uint8_t* frame, const FrameMask& requestMask) {
    const std::size_t length = frame[0];
    // Undoes bytes 1 to length-1 and leaves the check byte at frame[length] as it was; for length
    // 5, j runs 0 to 3.
    for (std::size_t j = 0; j + 1 < length; ++j) {
        frame[1 + j] ^=
            static_cast<std::uint8_t>((j & 0xFF) ^ requestMask[j % 4] ^ kReplyMask[j % 4]);
    }
}

std::size_t ReaderSession::PacketSize() const {
    return hidTransport ? kHidPacketSize : kStreamPacketSize;
}

int ReaderSession::ReplyWaitMs(int timeout) const { return std::max({timeout, openTimeout, 1}); }

bool ReaderSession::Transact(std::uint8_t command, const std::uint8_t* payload, unsigned length,
                             int timeout, std::uint8_t flag) {
    // Set before sending, so a send failure that sets no code of its own still reports one.
    lastError = LCEC_UNKNOWN;
    if (!SendFrame(command, payload, length, timeout, flag)) return false;
    return ReceiveFrame(command, payload, length, timeout);
}

bool ReaderSession::SendFrame(std::uint8_t command, const std::uint8_t* payload, unsigned length,
                              int, std::uint8_t flag) {
    const Clock::time_point now = Clock::now();
    FrameMask mask = replyRecognition.ChooseMask(NextFrameMask, now);
    // Cleared first, so a failed send leaves no payload length from an earlier reply.
    replyPayloadLength = 0;
    if (extendReadWrite == nullptr && !tcpTransport && !serialTransport && !hidTransport) {
        return false;
    }
    requestFrame.fill(0);
    requestFrameLength = 0;
    // With flag 1 the payload's last four bytes are the mask to use and are not sent as payload.
    if (payload != nullptr && length >= 4 && flag == 1) {
        std::copy(payload + length - 4, payload + length, mask.begin());
        length -= 4;
    }
    if (length > kMaxRequestPayload) return false;
    const std::size_t n =
        EncodeRequestFrame(requestFrame, mask, sequence, command, payload, length, PacketSize());
    requestFrameLength = n;
    // Only a request that went out may be answered.
    if (!WriteRequestFrame(static_cast<int>(n))) return false;
    replyRecognition.Sent(mask, now);
    return true;
}

bool ReaderSession::WriteRequestFrame(int size) {
    // A callback, when set, comes before any transport; HID is reached last, since SendFrame
    // returned early when none of the four is set.
    if (extendReadWrite != nullptr) {
        return ExchangeByCallback(handleId, kCallbackDirectionWrite, requestFrame.data(), size, 0);
    }
    if (tcpTransport) {
        // Bytes already waiting are dropped before the write, so they are not read as this
        // request's reply.
        tcpTransport->DiscardInput();
        return tcpTransport->Send(requestFrame.data(), size) == size;
    }
    if (serialTransport) return serialTransport->Write(requestFrame.data(), size) == size;
    hidTransport->DiscardInput();
    return hidTransport->Write(requestFrame.data(), size);
}

template <class ReadSome, class ReadBytes>
bool ReaderSession::ReadStreamReply(ReadSome&& readSome, ReadBytes&& read) {
    // The length byte after one wait; the transport keeps what came with it (the body, as a
    // rule) for the read of the body, and bytes past the frame for the next frame.
    if (readSome(replyFrame.data(), 1) != 1) {
        lastError = LCEC_RECV_TIME_OUT;
        return false;
    }
    const int length = replyFrame[0];
    if (length == 0) {
        lastError = LCEC_RECV_ZERO_LEN;
        return false;
    }
    if (read(replyFrame.data() + 1, length) != length) {
        lastError = LCEC_RECV_TIME_OUT;
        return false;
    }
    return true;
}

bool ReaderSession::ReadReplyFrame(int waitMs, Clock::time_point deadline) {
    bool ok = false;
    // The callback and HID each deliver a whole frame within waitMs; stream transports wait waitMs
    // for the length byte and only the time left until the deadline for the rest.
    if (extendReadWrite != nullptr) {
        ok = ExchangeByCallback(handleId, kCallbackDirectionRead, replyFrame.data(),
                                static_cast<int>(replyFrame.size()), waitMs);
    } else if (tcpTransport) {
        return ReadStreamReply(
            [&](std::uint8_t* into, int size) {
                return tcpTransport->ReceiveSome(into, size, waitMs);
            },
            [&](std::uint8_t* into, int count) {
                tcpTransport->SetReceiveTimeoutMs(RemainingMs(deadline));
                return tcpTransport->Receive(into, count);
            });
    } else if (serialTransport) {
        return ReadStreamReply(
            [&](std::uint8_t* into, int size) {
                serialTransport->SetReadTimeout(waitMs);
                return serialTransport->ReadSome(into, size);
            },
            [&](std::uint8_t* into, int count) {
                serialTransport->SetReadTimeout(RemainingMs(deadline));
                return serialTransport->Read(into, count);
            });
    } else if (hidTransport) {
        ok =
            hidTransport->ReadFrame(replyFrame.data(), static_cast<int>(replyFrame.size()), waitMs);
    } else {
        return false;
    }
    if (!ok) lastError = LCEC_RECV_TIME_OUT;
    return ok;
}

bool ReaderSession::ReceiveFrame(std::uint8_t, const std::uint8_t*, unsigned, int timeout) {
    replyPayloadLength = 0;
    const auto wait = std::chrono::milliseconds(ReplyWaitMs(timeout));
    Clock::time_point now = Clock::now();
    const Clock::time_point deadline = now + wait;
    // The plain mask of the last request sent, used to descramble its reply.
    const FrameMask mask = {requestFrame[1], requestFrame[2], requestFrame[3], requestFrame[4]};
    // The request's failure when nothing else is taken: the first frame that may be its own,
    // else the first frame no other request owns.
    std::array<std::uint8_t, kFrameBufferSize> held{};
    bool haveHeld = false;
    bool heldMayBeOwn = false;
    bool read = false;
    bool intact = false;
    // Reading goes on until a frame is classified as this request's, a read fails or a frame fails
    // its check, or the deadline passes after a frame of another request.
    for (int waitMs = static_cast<int>(wait.count());; waitMs = RemainingMs(deadline)) {
        replyFrame.fill(0);
        read = ReadReplyFrame(waitMs, deadline);
        now = Clock::now();
        intact = read && IsIntact(replyFrame);
        if (!intact) break;
        const ReplyRecognition::Verdict verdict = replyRecognition.Classify(replyFrame.data(), now);
        if (verdict == ReplyRecognition::Verdict::kCurrent) break;
        const bool mayBeOwn = verdict == ReplyRecognition::Verdict::kMaybeCurrent;
        // A frame that may be this request's replaces an earlier kept frame that only no other
        // request owns; later frames of the same rank do not replace the kept one.
        if ((mayBeOwn || verdict == ReplyRecognition::Verdict::kHeld) &&
            (!haveHeld || (mayBeOwn && !heldMayBeOwn))) {
            held = replyFrame;
            haveHeld = true;
            heldMayBeOwn = mayBeOwn;
        }
        // Another request's reply, or no request's: this one's may still come within the wait.
        if (now >= deadline) {
            lastError = LCEC_RECV_TIME_OUT;
            // Cleared so that a held frame, if any, is taken below instead of the timeout.
            read = intact = false;
            break;
        }
    }
    // A frame that fails its check ends the loop as read, so no held frame is taken then and
    // AcceptReply reports the check failure.
    if (!read && haveHeld) {
        replyFrame = held;
        replyRecognition.TakeHeld(replyFrame.data());
        read = intact = true;
    }
    if (intact) replyRecognition.Answered();
    return read && AcceptReply(intact, mask);
}

bool ReaderSession::AcceptReply(bool intact, const FrameMask& mask) {
    const std::size_t length = replyFrame[0];
    if (length == 0) {
        lastError = LCEC_RECV_ZERO_LEN;
        return false;
    }
    // Advanced even when the reply then fails, and replaced by the reply's own sequence byte once
    // it is descrambled.
    ++sequence;
    if (!intact) {
        lastError = LCEC_RECV_CRC_FALSE;
        return false;
    }
    // Sequence, status and check byte at least.
    if (length < 3) {
        lastError = LCEC_RECV_TIME_OUT;
        return false;
    }
    DescrambleReplyFrame(replyFrame.data(), mask);
    // The next request carries the sequence byte the reader sent back.
    sequence = replyFrame[1];
    if (replyFrame[2] != 0) {
        // A failure carries its code in byte 4, before the check byte.
        if (length < kReplyPayloadOffset + 1) {
            lastError = LCEC_RECV_TIME_OUT;
        } else {
            const int code = replyFrame[kReplyPayloadOffset];
            lastError = code != 0 ? code : static_cast<int>(LCEC_UNKNOWN);
        }
        return false;
    }
    // Status 0 here is the request's success as recognition knows it: payload length L - 4.
    replyPayloadLength = length - kReplyPayloadOffset;
    lastError = LCEC_OK;
    return true;
}
