#include "core/modules/esp_boot_answer.h"

#include <algorithm>
#include <optional>

#include "core/modules/esp_slip.h"

namespace {

constexpr std::uint8_t kDirectionResponse = 0x01;
// Direction, operation, data size (2) and value (4) ahead of the data.
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kStatusBytes = 2;

std::size_t DataSize(std::span<const std::uint8_t> packet) {
    return static_cast<std::size_t>(packet[2]) | static_cast<std::size_t>(packet[3]) << 8;
}

// The length of the response packet at the start of bytes (0: none there).
std::size_t ResponseLength(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderSize + kStatusBytes || bytes[0] != kDirectionResponse) return 0;
    const std::size_t dataSize = DataSize(bytes);
    if (dataSize < kStatusBytes || bytes.size() < kHeaderSize + dataSize) return 0;
    return kHeaderSize + dataSize;
}

EspBootAnswer AnswerOf(std::span<const std::uint8_t> packet) {
    return {packet[1], packet[kHeaderSize], packet[kHeaderSize + 1]};
}

// The packet a SLIP frame carries between its end bytes; nothing for a broken escape.
std::optional<std::vector<std::uint8_t>> Unescape(std::span<const std::uint8_t> inside) {
    std::vector<std::uint8_t> packet;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        if (inside[i] != kSlipEscape) {
            packet.push_back(inside[i]);
        } else if (i + 1 < inside.size() && inside[i + 1] == kSlipEscapedEnd) {
            packet.push_back(kSlipEnd);
            ++i;
        } else if (i + 1 < inside.size() && inside[i + 1] == kSlipEscapedEscape) {
            packet.push_back(kSlipEscape);
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return packet;
}

// The packet between each two end bytes; bytes after the last end byte carry nothing.
void ReadSlipFrames(std::span<const std::uint8_t> bytes, std::vector<EspBootAnswer>& answers) {
    auto start = std::find(bytes.begin(), bytes.end(), kSlipEnd);
    while (start != bytes.end()) {
        const auto end = std::find(start + 1, bytes.end(), kSlipEnd);
        if (end == bytes.end()) return;
        const std::optional<std::vector<std::uint8_t>> packet = Unescape({start + 1, end});
        if (packet && !packet->empty() && ResponseLength(*packet) == packet->size()) {
            answers.push_back(AnswerOf(*packet));
        }
        start = end;
    }
}

}  // namespace

std::vector<EspBootAnswer> ReadEspBootAnswers(std::span<const std::uint8_t> bytes) {
    std::vector<EspBootAnswer> answers;
    if (!bytes.empty() && bytes[0] == kSlipEnd) {
        ReadSlipFrames(bytes, answers);
        return answers;
    }
    while (const std::size_t length = ResponseLength(bytes)) {
        answers.push_back(AnswerOf(bytes));
        bytes = bytes.subspan(length);
    }
    return answers;
}

bool EspBootLoaderRefused(std::span<const std::uint8_t> bytes, std::uint8_t operation) {
    const std::vector<EspBootAnswer> answers = ReadEspBootAnswers(bytes);
    return std::any_of(answers.begin(), answers.end(), [&](const EspBootAnswer& answer) {
        return answer.operation == operation && answer.status != 0;
    });
}
