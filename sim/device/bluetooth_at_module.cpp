/*
 * Scans bytes across calls keeping only the line length, its first two bytes and the last byte, so
 * lines split over calls still end correctly.
 */
#include "sim/device/bluetooth_at_module.h"

namespace sim {

std::vector<std::uint8_t> BluetoothAtModule::operator()(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> answer;
    for (std::uint8_t byte : bytes) {
        if (lineLength_ < 2) lineStart_[lineLength_] = byte;
        ++lineLength_;
        const bool lineEnds = lineLength_ >= 2 && lastByte_ == '\r' && byte == '\n';
        lastByte_ = byte;
        if (!lineEnds) continue;
        // Four bytes at least: "AT" and CR LF; a bare CR LF gets nothing.
        if (lineLength_ >= 4 && lineStart_[0] == 'A' && lineStart_[1] == 'T') {
            for (char c : {'O', 'K', '\r', '\n'}) answer.push_back(static_cast<std::uint8_t>(c));
        }
        lineLength_ = 0;
    }
    return answer;
}

}  // namespace sim
