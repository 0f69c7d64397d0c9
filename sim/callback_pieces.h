#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// The reader's side of the caller-callback piece format (256-byte pieces).

namespace sim {

// Puts request frames together from written pieces: the first piece holds the frame's first
// 64 bytes, each later one a count byte (255 for 63 bytes) and the bytes.
class WrittenRequest {
  public:
    // Takes one piece. False when it does not fit a frame (what was gathered is dropped).
    // Once the frame is whole it is moved into `frame`, which is left alone before.
    bool Take(const unsigned char* piece, std::vector<std::uint8_t>& frame);

  private:
    std::vector<std::uint8_t> request_;
    std::size_t size_ = 0;
};

// Output on its way to the caller, in the order it leaves.
struct PendingOutput {
    std::vector<std::uint8_t> bytes;
    bool startsFrame = true;  // false for the later parts of a split reply
    std::chrono::steady_clock::time_point ready;
    std::size_t sent = 0;
};

// Fills one read piece from the first output once it is ready: a frame's first piece as count
// P and P bytes from byte 1 (at most 64), each later piece as P, a count byte and P - 1 bytes
// (at most 63); an empty piece (P = 0) while nothing is ready.
void FillReadPiece(std::deque<PendingOutput>& output, unsigned char* piece,
                   std::chrono::steady_clock::time_point now);

}  // namespace sim
