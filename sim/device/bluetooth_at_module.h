#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sim {

// A serial Bluetooth module on a reader UART in its command mode: each command line of
// "AT" and its arguments, ended by CR LF, is answered "OK" CR LF; anything else gets no
// answer. Partial lines wait for the rest; of a line the module keeps only what tells its
// answer, however long the line.
class BluetoothAtModule {
  public:
    std::vector<std::uint8_t> operator()(std::span<const std::uint8_t> bytes);

  private:
    std::size_t lineLength_ = 0;
    std::uint8_t lineStart_[2] = {};
    std::uint8_t lastByte_ = 0;
};

}  // namespace sim
