#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>

#include "core/cards/iso14443_3b_atqb.h"

// Cards in the field by the protocol that reaches them, as bits.
enum Iso14443CardTypes : std::uint8_t {
    kNoCard = 0,
    kTypeACard = 0x01,
    kTypeBCard = 0x02,
    kEitherCardType = kTypeACard | kTypeBCard,
};

// What the block protocol knows of the activated card: the PCB base (block number, CID
// following), the CID, the frame sizes both ways and the card's frame waiting time. RATS sets
// it, or ATTRIB for a type B card; the block number then carries on from one exchange to
// the next.
struct Iso14443CardState {
    std::uint8_t pcbBase = 0x02;
    std::uint8_t cid = 0;
    unsigned maxInf = 63;  // INF bytes per block the reader's FSDI allows
    unsigned fsc = 256;    // the card's frame size
    std::uint8_t fwi = 4;  // frame waiting time integer of TB(1); 4 without it
    // The block number is known to be the card's: set by RATS and by each answer of the
    // card, cleared by a failed exchange (the card may or may not have taken its last block)
    // and by anything that reaches the card outside the layer (an APDU the reader carries
    // itself, a frame of the caller's, a new selection), which may have moved its number.
    bool inStep = false;
    // The cards that may hold a part of a command left unfinished (a chain broken, the
    // layer's own or the reader's, or a frame sent outside the layer that reads as a chained
    // I-block), by type: each keeps it until its own activation, its S(DESELECT) response or
    // a reset of the field.
    std::uint8_t partHeldBy = kNoCard;
    // The cards the layer's next block may reach: the type of the card last activated,
    // either type once anything may have changed the reader's protocol since.
    std::uint8_t reaches = kEitherCardType;
    // What the last type B card to answer a request announced, for its activation.
    AtqbProtocol typeB;
};

// The host side of the ISO/IEC 14443-4 block protocol: RATS and ATS, I-blocks with
// chaining both ways, R(ACK), R(NAK), S(WTX), S(DESELECT). Each session holds its own layer,
// and the layer's blocks go out through the transceive function registered with it.
//
// Blocks are told apart by their PCB: I-block 000C CN1b, R-block 101A C01b (A set: NAK),
// S-block 11xx C010. N below is the layer's current block number.
//
// Block numbers follow the card. The card takes every I-block and answers it with its own
// number (rule D), so a card's direct answer to an I-block (its I-block, or its R(ACK) to a
// chained one) is taken whatever its number, and the next block carries the number after it
// (rule B): a card last reached through another session, or outside the layer, is answered
// in step.
//
// Error recovery. A transceive that fails (the card's answer did not come within its wait)
// or brings an invalid block (not addressed as the layer sends, an R(NAK), an S(DESELECT), a
// NAD, a block larger than the room, one that does not fit the exchange at that point) is
// answered as follows:
// - R(NAK) with N (rule 4), or R(ACK) with N while the card is chaining its answer (rule 5).
//   The card sends its last block again (rule 11) or acknowledges with its own number
//   (rule 12), so an answer that was lost is asked for again, never the command sent twice.
// - The card's answer to such an R-block is checked against N: an R(ACK) with another number
//   brings the last I-block again (rule 6), one with N continues the command chain (rule 7);
//   an I-block must carry N.
// - Each block is tried at most 1 + kMaxRetransmissions times: a third failure in a row ends
//   the exchange with kFailure. While the block number is not known to be the card's (a
//   fresh layer before the card's first answer, after a failed exchange, or after the card
//   was reached outside the layer) nothing is tried again: an R-block could not be read
//   against the card's number, and would bring back the answer to another command
//   (rule 11) or the command a second time (rules 12 and 6).
// - When an exchange whose command was chained fails before the card's answer began, the
//   card may hold a part of that command, to which it would join the next I-block. The layer
//   then refuses every exchange with kFailure, sending nothing, while its blocks may reach a
//   card that holds such a part, until that card has dropped it: its activation (a RATS or an
//   ATTRIB it answers), its S(DESELECT) response, or a reset of the field. An activation
//   drops only what its own card held: a type A card and a type B card may share the field,
//   and the reader may change its protocol without resetting the field.
//
// Waiting times. The card's frame waiting time FWT = 256 x 16 x 2^FWI / fc comes from the FWI
// of its ATS (TB(1); 4 without it or for FWI 15), or of a type B card's ATQB. After each block the
// layer waits FWT for the card's answer, after an S(WTX) answer FWT x WTXM (at most the FWT of FWI
// 14), and the reader's own margin of kExchangeTimeoutMs on top: that is the wait each transceive
// is given, cut to the time left to kWtxTimeLimitMs.
class Iso14443BlockLayer {
  public:
    // Sends one block and reads the card's answer into response, waiting up to waitMs for it.
    // *responseLength: in, the room of response; out, the full length of the answer (which
    // may exceed the room).
    using Transceive =
        std::function<bool(const std::uint8_t* block, unsigned length, std::uint8_t* response,
                           unsigned* responseLength, int waitMs)>;

    static constexpr std::uint8_t kOk = 0;
    static constexpr std::uint8_t kFailure = 0xF4;
    // Room for one block answer.
    static constexpr unsigned kReceiveCapacity = 255;
    // Chained answer blocks taken within one exchange: a card that chains past them (empty
    // blocks never fill the room of the answer) ends the exchange with kFailure.
    static constexpr unsigned kMaxChainedAnswerBlocks = 255;
    // Tries of a block after its first.
    static constexpr unsigned kMaxRetransmissions = 2;
    // The blocks of one exchange run within the time-out of the CPU-card command (reader
    // command 14, 1000 ms); once it has passed no further block goes out and the exchange
    // ends with kFailure. The card's own time moves that limit on: the whole time an answer
    // took that came within its block's wait (an empty chained block moves nothing), and the
    // whole wait of a block that is tried again. Never past kWtxTimeLimitMs from the
    // exchange's start: no block goes out after it and none is waited for past it, so every
    // exchange, also one whose card keeps asking for more time, ends within kWtxTimeLimitMs
    // (each reply is still awaited for at least the reader's open time-out).
    static constexpr int kExchangeTimeoutMs = 1000;
    static constexpr int kWtxTimeLimitMs = 10000;

    using Clock = std::chrono::steady_clock;
    // Where the exchange's time comes from (the steady clock unless a test sets another).
    void SetClock(std::function<Clock::time_point()> now) { now_ = std::move(now); }

    // INF bytes per block by FSDI 0-8, for blocks without and with a CID byte.
    static constexpr std::array<unsigned, 9> kInfSizeWithoutCid = {15, 23, 31,  39, 47,
                                                                   63, 95, 127, 254};
    static constexpr std::array<unsigned, 9> kInfSizeWithCid = {14, 22, 30,  38, 46,
                                                                62, 94, 126, 253};
    // The frame size of the reader: FSDI 5, 64 bytes, which its RATS announces and which the
    // layer takes for a type B card (whose ATTRIB the reader sends).
    static constexpr std::uint8_t kReaderFsdi = 5;

    void SetTransceiveFunction(Transceive transceive) { transceive_ = std::move(transceive); }

    // Sends RATS (E0, parameter: FSDI high nibble, CID low nibble) and reads the ATS into
    // ats; *length: in, the room of ats; out, the bytes received (0 on failure). The PCB
    // base gives the first block number and whether blocks carry the CID; TC(1) of the ATS
    // then decides the CID. False when nothing answers or the ATS is malformed. Once the ATS
    // is read, no type A card holds a part of a command and the blocks reach that card.
    bool RequestAts(std::uint8_t pcbBase, std::uint8_t parameter, unsigned* length,
                    std::uint8_t* ats);

    // A type B card answered a request with answer (empty when none did): its ATQB's
    // protocol info, or the defaults for an answer that is no ATQB, stands for its activation.
    void TypeBRequested(std::span<const std::uint8_t> answer);
    // The type B card answered ATTRIB (attribAnswer: MBLI and CID, then any higher-layer
    // answer): its protocol starts afresh, the first block with number 0, with the frame size,
    // waiting time and CID use of its request, the CID of its answer, and no part of a command
    // held by a type B card; the blocks reach that card.
    void TypeBActivated(std::span<const std::uint8_t> attribAnswer);

    // One command APDU out and its response (data and status word) in, over as many
    // blocks as the frame sizes need, bounded by kMaxChainedAnswerBlocks, kExchangeTimeoutMs
    // and kWtxTimeLimitMs. The response goes to response, at most capacity bytes;
    // *responseLength is the count appended, also after a failure. kOk or kFailure.
    std::uint8_t ExchangeBlocks(std::span<const std::uint8_t> apdu, std::uint8_t* response,
                                unsigned capacity, unsigned* responseLength);
    bool ExchangeApdu(std::span<const std::uint8_t> apdu, std::uint8_t* response, unsigned capacity,
                      unsigned* responseLength) {
        return ExchangeBlocks(apdu, response, capacity, responseLength) == kOk;
    }

    // The S(DESELECT) request for the card (C2, or CA and the CID when blocks carry one)
    // into block; its length.
    unsigned DeselectRequest(std::array<std::uint8_t, 2>& block) const;
    // True when answer is the card's S(DESELECT) response to that request.
    bool IsDeselectResponse(std::span<const std::uint8_t> answer) const;

    // The longest command every card takes in one block: the smallest frame a card may
    // announce (FSCI 0, 16 bytes) less the longest prologue (PCB, CID, NAD) and the EDC. A
    // reader may chain anything longer.
    static constexpr unsigned kLongestUnchainedCommand = 16 - 3 - 2;

    // How a card in its block protocol may read a frame that starts with this byte: as a
    // block (I, R or S), or as an I-block with chaining, whose INF it keeps as the first part
    // of a command.
    static bool ReadsAsBlock(std::uint8_t firstByte);
    static bool ReadsAsChainedIBlock(std::uint8_t firstByte);

    // The card was reached outside the layer: its block number is no longer known.
    void LoseStep() { card_.inStep = false; }
    // Something may have changed the reader's protocol: the layer's blocks may reach a card
    // of either type.
    void ProtocolMayHaveChanged() { card_.reaches = kEitherCardType; }
    // The cards of these types may hold a part of a command.
    void PartMayBeHeldBy(std::uint8_t cards) { card_.partHeldBy |= cards; }
    // The field was reset: every card has left its protocol and dropped what it held.
    void FieldReset() {
        card_.inStep = false;
        card_.partHeldBy = kNoCard;
    }
    // The card answered S(DESELECT): it has left its protocol and dropped any part of a
    // command it held. Which card that was is known while the blocks reach one type only.
    void Deselected();

    // The cards the layer's next block may reach.
    std::uint8_t Reaches() const { return card_.reaches; }
    // True while the layer's blocks may reach a card that may hold a part of a command:
    // every exchange is refused until that card has dropped it.
    bool AwaitsReset() const { return (card_.partHeldBy & card_.reaches) != 0; }

    // The state of the activated card, to carry it to another layer that reaches the card.
    const Iso14443CardState& CardState() const { return card_; }
    void SetCardState(const Iso14443CardState& card) { card_ = card; }

    bool CidInUse() const { return (card_.pcbBase & kCidFollows) != 0; }
    std::uint8_t BlockNumber() const { return card_.pcbBase & kBlockNumber; }
    // INF bytes per block the reader's FSDI allows.
    unsigned MaxInfSize() const { return card_.maxInf; }
    // INF bytes per block sent: within both the reader's size and the card's FSC.
    unsigned ChunkSize() const;

  private:
    static constexpr std::uint8_t kCidFollows = 0x08;
    static constexpr std::uint8_t kBlockNumber = 0x01;
    static constexpr unsigned kBlockBufferSize = 300;
    using Block = std::array<std::uint8_t, kBlockBufferSize>;

    // An announced FWI as the layer takes it: FWI 15 is reserved and read as the default.
    static std::uint8_t UsableFwi(std::uint8_t fwi);
    // The card's frame waiting time, by the FWI of its ATS, and the time it may take after an
    // S(WTX) answer with wtxm; both at most the FWT of FWI 14.
    std::chrono::microseconds FrameWaitingTime() const;
    std::chrono::microseconds ExtendedWaitingTime(std::uint8_t wtxm) const;
    // The wait of a transceive whose card was given `waiting`: that and the reader's margin,
    // in whole milliseconds, but no more than what is `left` to the exchange's bound.
    static int TransceiveWaitMs(std::chrono::microseconds waiting, Clock::duration left);
    // Sends block[0, length) and reads the answer into answer within waitMs; false when the
    // transceive fails or the answer is empty or larger than the room.
    bool Exchange(const Block& block, unsigned length, Block& answer, unsigned* answerLength,
                  int waitMs);
    // PCB, then the CID byte when blocks carry it; the header length.
    unsigned Header(Block& block, std::uint8_t pcb) const;
    // The header length of a card block addressed as the layer sends (CID or none), or 0.
    unsigned AnswerHeader(const Block& answer, unsigned length) const;
    // The card's block (I-block or R(ACK)) carried number n: the next block carries n ^ 1.
    void FollowBlockNumber(std::uint8_t cardPcb);

    Transceive transceive_;
    std::function<Clock::time_point()> now_ = [] { return Clock::now(); };
    Iso14443CardState card_;
};
