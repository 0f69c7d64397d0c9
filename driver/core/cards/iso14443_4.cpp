/*
 * Runs the host side of the ISO/IEC 14443-4 block protocol over the registered transceive
 * callback, keeping everything it learns in the shared Iso14443CardState. RequestAts, or
 * TypeBRequested then TypeBActivated, fill that state (PCB base, CID, frame sizes, FWI) and mark
 * the card in step. ExchangeBlocks then splits the APDU by that state, frames each block through
 * Header and checks each answer through AnswerHeader. FollowBlockNumber writes the card's number
 * back into the state, so the block number carries over to the next exchange. A failed exchange
 * clears inStep and may set partHeldBy, which AwaitsReset reads to refuse later exchanges until
 * Deselected, FieldReset or a new activation clears it.
 */
#include "core/cards/iso14443_4.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "core/cards/iso14443_4_ats.h"

namespace {

constexpr std::uint8_t kRats = 0xE0;
constexpr std::uint8_t kIBlock = 0x02;
constexpr std::uint8_t kChaining = 0x10;
constexpr std::uint8_t kNadFollows = 0x04;
constexpr std::uint8_t kRAck = 0xA2;
constexpr std::uint8_t kRNak = 0xB2;
constexpr std::uint8_t kNak = 0x10;
constexpr std::uint8_t kSDeselect = 0xC2;
constexpr std::uint8_t kSWtx = 0xF2;
constexpr std::uint8_t kTc1CidSupported = 0x02;
constexpr unsigned kEdcBytes = 2;
constexpr std::uint8_t kDefaultFwi = 4;
constexpr std::uint8_t kMaxFwi = 14;
constexpr std::uint64_t kCarrierHz = 13'560'000;

// The masks keep only the bits that fix each block kind: 0x12 (chained I-block) & 0xE2 = 0x02,
// 0xB3 (R(NAK), number 1) & 0xE6 = 0xA2; a WTX request is an S-block that also has bits 0x30 set.
bool IsIBlock(std::uint8_t pcb) { return (pcb & 0xE2) == 0x02; }
bool IsRBlock(std::uint8_t pcb) { return (pcb & 0xE6) == 0xA2; }
bool IsSBlock(std::uint8_t pcb) { return (pcb & 0xC7) == 0xC2; }
bool IsWtxRequest(std::uint8_t pcb) { return IsSBlock(pcb) && (pcb & 0x30) == 0x30; }

// Frame size of an FSCI; codes above 8 count as 8.
unsigned FrameSize(std::uint8_t fsci) {
    static constexpr std::array<unsigned, 9> kSizes = {16, 24, 32, 40, 48, 64, 96, 128, 256};
    // Clamping the index keeps reserved FSCI values inside the table: FSCI 2 gives 32 bytes, FSCI
    // 12 gives 256.
    return kSizes[std::min<std::size_t>(fsci, kSizes.size() - 1)];
}

// FWT = 256 x 16 x 2^FWI / fc, rounded up to whole microseconds.
std::chrono::microseconds FrameWaitingTimeOf(std::uint8_t fwi) {
    // Capping the shift at FWI 14 keeps cycles x 1,000,000 within 64 bits. FWI 4 gives 65,536
    // cycles, which rounds up to 4,834 µs.
    const std::uint64_t cycles = std::uint64_t{256 * 16} << std::min(fwi, kMaxFwi);
    return std::chrono::microseconds((cycles * 1'000'000 + kCarrierHz - 1) / kCarrierHz);
}

}  // namespace

bool Iso14443BlockLayer::ReadsAsBlock(std::uint8_t firstByte) {
    return IsIBlock(firstByte) || IsRBlock(firstByte) || IsSBlock(firstByte);
}

bool Iso14443BlockLayer::ReadsAsChainedIBlock(std::uint8_t firstByte) {
    return IsIBlock(firstByte) && (firstByte & kChaining) != 0;
}

void Iso14443BlockLayer::Deselected() {
    card_.inStep = false;
    // While either card type may be reached, the answering card is unknown, so no type's held part
    // is dropped.
    if (card_.reaches != kEitherCardType) {
        card_.partHeldBy &= static_cast<std::uint8_t>(~card_.reaches);
    }
}

std::uint8_t Iso14443BlockLayer::UsableFwi(std::uint8_t fwi) {
    return fwi > kMaxFwi ? kDefaultFwi : fwi;
}

std::chrono::microseconds Iso14443BlockLayer::FrameWaitingTime() const {
    return FrameWaitingTimeOf(card_.fwi);
}

std::chrono::microseconds Iso14443BlockLayer::ExtendedWaitingTime(std::uint8_t wtxm) const {
    // A WTXM of 0 counts as 1. With FWI 4 and WTXM 10 the wait is 48,340 µs, never above the FWT
    // of FWI 14 (about 4.95 s).
    return std::min(FrameWaitingTime() * std::max<unsigned>(wtxm, 1), FrameWaitingTimeOf(kMaxFwi));
}

int Iso14443BlockLayer::TransceiveWaitMs(std::chrono::microseconds waiting, Clock::duration left) {
    // Both parts round up to whole milliseconds. FWT 4,834 µs gives 5 + 1000 = 1005 ms, but only
    // 300 ms if that is all that is left.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(waiting) +
                      std::chrono::milliseconds(kExchangeTimeoutMs);
    return static_cast<int>(
        std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(left)).count());
}

unsigned Iso14443BlockLayer::ChunkSize() const {
    // The overhead is the PCB, the optional CID byte and the two EDC bytes. An FSC of 32 with a
    // CID leaves 28, below a maxInf of 62.
    const unsigned overhead = 1 + (CidInUse() ? 1 : 0) + kEdcBytes;
    return std::min(card_.maxInf, card_.fsc - overhead);
}

bool Iso14443BlockLayer::RequestAts(std::uint8_t pcbBase, std::uint8_t parameter, unsigned* length,
                                    std::uint8_t* ats) {
    if (ats == nullptr || length == nullptr) {
        return false;
    }
    card_.cid = parameter & 0x0F;
    // Only the caller's CID-follows and block-number bits survive, and the I-block bit is always
    // set.
    card_.pcbBase = static_cast<std::uint8_t>((pcbBase & (kCidFollows | kBlockNumber)) | kIBlock);
    // The card is out of step from here until a valid ATS arrives, so every failure below leaves
    // it out of step.
    card_.inStep = false;
    const unsigned room = *length;
    *length = 0;
    if (!transceive_) {
        return false;
    }
    const std::uint8_t rats[] = {kRats, parameter};
    unsigned received = room;
    // The card answers RATS within its activation frame waiting time, 5 ms: the reader's
    // margin covers it.
    if (!transceive_(rats, sizeof rats, ats, &received, kExchangeTimeoutMs)) {
        return false;
    }
    // The FSDI is the high nibble of the RATS parameter, capped at 8, and the with-CID size is
    // taken until TC(1) says otherwise.
    const std::size_t fsdi = std::min<std::size_t>(parameter >> 4, kInfSizeWithCid.size() - 1);
    card_.maxInf = kInfSizeWithCid[fsdi];
    // The transceive may report the full answer length, which can exceed the room of ats, so only
    // the bytes that fit are parsed and reported.
    received = std::min(received, room);
    const std::optional<AtsInfo> info = ParseAts({ats, received});
    if (!info) {
        return false;
    }
    card_.fsc = FrameSize(info->fsci);
    // The FWI is the high nibble of TB(1): 0x81 gives FWI 8, while 0xF0 gives 15, which is read as
    // 4.
    card_.fwi = info->tb1 ? UsableFwi(static_cast<std::uint8_t>(*info->tb1 >> 4)) : kDefaultFwi;
    card_.inStep = true;
    card_.partHeldBy &= static_cast<std::uint8_t>(~kTypeACard);
    card_.reaches = kTypeACard;
    // Without TC(1), the caller's CID choice from pcbBase stands.
    if (info->tc1) {
        if ((*info->tc1 & kTc1CidSupported) != 0) {
            card_.pcbBase |= kCidFollows;
        } else {
            card_.pcbBase &= static_cast<std::uint8_t>(~kCidFollows);
            card_.maxInf = kInfSizeWithoutCid[fsdi];
        }
    }
    *length = received;
    return true;
}

void Iso14443BlockLayer::TypeBRequested(std::span<const std::uint8_t> answer) {
    card_.typeB = ParseAtqb(answer).value_or(AtqbProtocol{});
}

void Iso14443BlockLayer::TypeBActivated(std::span<const std::uint8_t> attribAnswer) {
    const AtqbProtocol& protocol = card_.typeB;
    card_.pcbBase =
        static_cast<std::uint8_t>(protocol.cidSupported ? kIBlock | kCidFollows : kIBlock);
    // The CID is the low nibble of the first ATTRIB answer byte, or 0 for an empty answer. The
    // block number restarts at 0 because pcbBase is rebuilt without it.
    card_.cid = attribAnswer.empty() ? 0 : static_cast<std::uint8_t>(attribAnswer[0] & 0x0F);
    // The reader's FSDI 5 allows 62 INF bytes per block with a CID and 63 without.
    card_.maxInf =
        protocol.cidSupported ? kInfSizeWithCid[kReaderFsdi] : kInfSizeWithoutCid[kReaderFsdi];
    card_.fsc = FrameSize(protocol.fsci);
    card_.fwi = UsableFwi(protocol.fwi);
    card_.inStep = true;
    card_.partHeldBy &= static_cast<std::uint8_t>(~kTypeBCard);
    card_.reaches = kTypeBCard;
}

unsigned Iso14443BlockLayer::Header(Block& block, std::uint8_t pcb) const {
    if (!CidInUse()) {
        block[0] = pcb;
        return 1;
    }
    // The CID-follows bit is set from the layer's own state, whatever pcb the caller passes.
    block[0] = pcb | kCidFollows;
    block[1] = card_.cid;
    return 2;
}

unsigned Iso14443BlockLayer::AnswerHeader(const Block& answer, unsigned length) const {
    const bool hasCid = (answer[0] & kCidFollows) != 0;
    // An answer is rejected with 0 when it carries a CID the layer does not use, omits one it
    // does, names another CID, or is too short to hold the CID byte.
    if (hasCid != CidInUse()) {
        return 0;
    }
    if (!hasCid) {
        return 1;
    }
    return length >= 2 && (answer[1] & 0x0F) == card_.cid ? 2 : 0;
}

void Iso14443BlockLayer::FollowBlockNumber(std::uint8_t cardPcb) {
    // The next number is the card's number flipped: a card PCB of 0x03 (number 1) leaves the
    // layer's number at 0.
    card_.pcbBase = static_cast<std::uint8_t>((card_.pcbBase & ~kBlockNumber) |
                                              ((cardPcb & kBlockNumber) ^ kBlockNumber));
}

bool Iso14443BlockLayer::Exchange(const Block& block, unsigned length, Block& answer,
                                  unsigned* answerLength, int waitMs) {
    *answerLength = kReceiveCapacity;
    if (!transceive_(block.data(), length, answer.data(), answerLength, waitMs)) {
        return false;
    }
    return *answerLength != 0 && *answerLength <= kReceiveCapacity;
}

std::uint8_t Iso14443BlockLayer::ExchangeBlocks(std::span<const std::uint8_t> apdu,
                                                std::uint8_t* response, unsigned capacity,
                                                unsigned* responseLength) {
    if (responseLength == nullptr) {
        return kFailure;
    }
    *responseLength = 0;
    // A refusal by AwaitsReset sends nothing, so the held part of a command is never joined to
    // this APDU.
    if (!transceive_ || apdu.empty() || response == nullptr || AwaitsReset()) {
        return kFailure;
    }
    const Clock::time_point start = now_();
    // The limit is fixed at the start. The deadline starts 1000 ms out and is moved on by the
    // card's time, but both are checked before each block.
    const Clock::time_point limit = start + std::chrono::milliseconds(kWtxTimeLimitMs);
    Clock::time_point deadline = start + std::chrono::milliseconds(kExchangeTimeoutMs);
    const std::size_t chunk = ChunkSize();
    const bool chainedCommand = apdu.size() > chunk;

    // The last I-block sent, kept for rule 6; chained while command bytes follow it.
    Block iBlock{};
    unsigned iLength = 0;
    bool iChained = false;
    std::size_t offset = 0;
    // Each call takes the next chunk at the current block number. A 70-byte APDU with a chunk of
    // 28 goes out as 28, 28 and 14 bytes, with the first two chained.
    const auto nextIBlock = [&] {
        const std::size_t count = std::min(chunk, apdu.size() - offset);
        iChained = offset + count < apdu.size();
        iLength = Header(iBlock, static_cast<std::uint8_t>(kIBlock | (iChained ? kChaining : 0) |
                                                           BlockNumber()));
        std::copy_n(apdu.begin() + static_cast<std::ptrdiff_t>(offset), count,
                    iBlock.begin() + iLength);
        iLength += static_cast<unsigned>(count);
        offset += count;
    };
    nextIBlock();

    Block out{};
    unsigned outLength = 0;
    // The card's next block answers the last I-block (S(WTX) rounds in between): its number
    // is followed. After an R-block the card's number must be N.
    bool following = true;
    bool answering = false;  // the card's answer has begun
    unsigned failures = 0;
    unsigned chainedAnswers = 0;
    // The extended wait after an S(WTX) applies to one transceive only; it is reset to FWT just
    // after use.
    std::chrono::microseconds waiting = FrameWaitingTime();
    Block answer{};
    unsigned answerLength = 0;

    // An answer within its block's wait moves the exchange's limit on by the time it took.
    const auto moveDeadline = [&](Clock::duration took, int waitMs) {
        deadline += std::min(took, Clock::duration(std::chrono::milliseconds(waitMs)));
    };
    const auto sendIBlock = [&] {
        out = iBlock;
        outLength = iLength;
        following = true;
    };
    const auto fail = [&] {
        card_.inStep = false;
        // The command counts as possibly held only if it was chained and the card had not begun
        // its answer. Later exchanges reaching that card type are then refused.
        if (chainedCommand && !answering) {
            PartMayBeHeldBy(card_.reaches);
        }
        return kFailure;
    };

    sendIBlock();
    for (;;) {
        const Clock::time_point sent = now_();
        if (sent >= deadline || sent >= limit) {
            return fail();
        }
        const int waitMs = TransceiveWaitMs(waiting, limit - sent);
        waiting = FrameWaitingTime();
        const bool received = Exchange(out, outLength, answer, &answerLength, waitMs);
        const Clock::duration took = now_() - sent;
        const unsigned header = received ? AnswerHeader(answer, answerLength) : 0;
        // The PCB and numberIsN only matter when header is nonzero, that is, when a valid answer
        // was received.
        const std::uint8_t pcb = answer[0];
        const bool numberIsN = (pcb & kBlockNumber) == BlockNumber();

        // The WTXM is echoed in the S(WTX) response. The outgoing block is replaced, so a timeout
        // after it is handled as any other failure.
        if (header != 0 && IsWtxRequest(pcb) && answerLength == header + 1) {
            // The card asks for more time in place of its next block (rule 9).
            moveDeadline(took, waitMs);
            failures = 0;
            const std::uint8_t wtxm = answer[header] & 0x3F;
            outLength = Header(out, kSWtx);
            out[outLength++] = wtxm;
            waiting = ExtendedWaitingTime(wtxm);
            continue;
        }
        // An R(ACK) is only taken before the card's answer has begun, carries no INF, and cannot
        // be a NAK.
        if (header != 0 && !answering && IsRBlock(pcb) && (pcb & kNak) == 0 &&
            answerLength == header) {
            if (!following && !numberIsN) {
                // The card did not take the last I-block: it goes again (rule 6).
                moveDeadline(took, waitMs);
                sendIBlock();
                continue;
            }
            if (iChained) {
                // The chained block was taken: the chain goes on (rule 7).
                moveDeadline(took, waitMs);
                FollowBlockNumber(pcb);
                card_.inStep = true;
                failures = 0;
                nextIBlock();
                sendIBlock();
                continue;
            }
        }
        // An I-block is only taken once the whole command has gone out, and without NAD. After an
        // R-block it must carry N.
        if (header != 0 && IsIBlock(pcb) && (pcb & kNadFollows) == 0 && !iChained &&
            (following || numberIsN)) {
            FollowBlockNumber(pcb);
            card_.inStep = true;
            failures = 0;
            answering = true;
            const unsigned inf = answerLength - header;
            // *responseLength never exceeds capacity, so the subtraction cannot wrap. An answer
            // that would overflow fails the exchange, keeping the bytes copied so far.
            if (inf > capacity - *responseLength) {
                return fail();
            }
            std::copy_n(answer.begin() + header, inf, response + *responseLength);
            *responseLength += inf;
            const bool chained = (pcb & kChaining) != 0;
            if (!chained) {
                return kOk;
            }
            // An empty chained block brings nothing: its time is the exchange's own.
            if (inf != 0) {
                moveDeadline(took, waitMs);
            }
            if (++chainedAnswers > kMaxChainedAnswerBlocks) {
                return fail();
            }
            outLength = Header(out, kRAck | BlockNumber());
            following = false;
            continue;
        }
        // No answer in time, or an invalid block: R(NAK), or R(ACK) while the card chains its
        // answer (rules 4 and 5), once the number is known to be the card's.
        if (!card_.inStep || ++failures > kMaxRetransmissions) {
            return fail();
        }
        // The block tried again costs the exchange none of its own time.
        deadline += took;
        outLength =
            Header(out, static_cast<std::uint8_t>((answering ? kRAck : kRNak) | BlockNumber()));
        following = false;
    }
}

unsigned Iso14443BlockLayer::DeselectRequest(std::array<std::uint8_t, 2>& block) const {
    if (!CidInUse()) {
        // The second byte is written as 0 but not sent, since the length is 1.
        block = {kSDeselect, 0};
        return 1;
    }
    block = {static_cast<std::uint8_t>(kSDeselect | kCidFollows), card_.cid};
    return 2;
}

bool Iso14443BlockLayer::IsDeselectResponse(std::span<const std::uint8_t> answer) const {
    std::array<std::uint8_t, 2> request{};
    const unsigned length = DeselectRequest(request);
    // The response must equal the layer's own request in length and PCB, and carry the same CID in
    // its low nibble when a CID is used.
    return answer.size() == length && answer[0] == request[0] &&
           (length == 1 || (answer[1] & 0x0F) == card_.cid);
}
