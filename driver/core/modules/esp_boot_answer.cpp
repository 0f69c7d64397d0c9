#include "core/modules/esp_boot_answer.h"

#include <algorithm>

#include "core/modules/esp_slip.h"

namespace {

constexpr std::uint8_t kDirectionResponse = 0x01;
// Direction, operation, data size (2) and value (4) ahead of the data.
constexpr std::size_t kHeaderSize = 8;
// The data of an answer: status and error, then two reserved bytes on some chips.
constexpr std::size_t kMinStatusBytes = 2;
constexpr std::size_t kMaxStatusBytes = 4;
// Between a frame's end bytes at most: every byte of the longest answer escaped.
constexpr std::size_t kMaxFrameInside = 2 * (kHeaderSize + kMaxStatusBytes);

bool IsFlashingOperation(std::uint8_t operation) {
    return operation == kEspOpSync || operation == kEspOpFlashBegin ||
           operation == kEspOpFlashData || operation == kEspOpFlashEnd;
}

// The length of the answer whose header starts header (8 bytes); 0 when it starts none.
std::size_t AnnouncedLength(std::span<const std::uint8_t> header) {
    const std::size_t dataSize =
        static_cast<std::size_t>(header[2]) | static_cast<std::size_t>(header[3]) << 8;
    if (header[0] != kDirectionResponse || !IsFlashingOperation(header[1]) ||
        dataSize < kMinStatusBytes || dataSize > kMaxStatusBytes) {
        return 0;
    }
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

}  // namespace

void EspBootAnswerStream::Append(std::span<const std::uint8_t> bytes) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(at_));
    at_ = 0;
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

std::optional<EspBootAnswer> EspBootAnswerStream::Next() {
    while (at_ < bytes_.size()) {
        EspBootAnswer answer;
        Step step = Step::kSkip;
        if (bytes_[at_] == kSlipEnd) {
            step = ReadSlipFrame(answer);
        } else if (bytes_[at_] == kDirectionResponse) {
            step = ReadPacket(answer);
        } else {
            ++at_;
            atFrameEnd_ = false;
        }
        if (step == Step::kAnswer) return answer;
        if (step == Step::kWait) return std::nullopt;
    }
    return std::nullopt;
}

bool EspBootAnswerStream::Pending() const {
    return at_ < bytes_.size() && !(atFrameEnd_ && at_ + 1 == bytes_.size());
}

void EspBootAnswerStream::Clear() {
    bytes_.clear();
    at_ = 0;
    atFrameEnd_ = false;
}

EspBootAnswerStream::Step EspBootAnswerStream::ReadSlipFrame(EspBootAnswer& answer) {
    // The end byte that closes the frame comes within kMaxFrameInside bytes, or the end byte
    // at at_ opens none.
    const auto from = bytes_.begin() + static_cast<std::ptrdiff_t>(at_) + 1;
    const std::size_t reach = std::min(bytes_.size(), at_ + 2 + kMaxFrameInside);
    const auto end = std::find(from, bytes_.begin() + static_cast<std::ptrdiff_t>(reach), kSlipEnd);
    if (end == bytes_.begin() + static_cast<std::ptrdiff_t>(reach)) {
        if (reach < at_ + 2 + kMaxFrameInside) return Step::kWait;
        ++at_;
        atFrameEnd_ = false;
        return Step::kSkip;
    }
    // The closing end byte may open the next frame, whether this one carried an answer or not.
    const std::optional<std::vector<std::uint8_t>> packet = Unescape({from, end});
    at_ = static_cast<std::size_t>(end - bytes_.begin());
    atFrameEnd_ = true;
    if (!packet || packet->size() < kHeaderSize || AnnouncedLength(*packet) != packet->size()) {
        return Step::kSkip;
    }
    answer = AnswerOf(*packet);
    return Step::kAnswer;
}

EspBootAnswerStream::Step EspBootAnswerStream::ReadPacket(EspBootAnswer& answer) {
    const std::span<const std::uint8_t> rest = std::span(bytes_).subspan(at_);
    if (rest.size() < kHeaderSize) return Step::kWait;
    const std::size_t length = AnnouncedLength(rest);
    atFrameEnd_ = false;
    if (length == 0) {
        ++at_;
        return Step::kSkip;
    }
    if (rest.size() < length) return Step::kWait;
    answer = AnswerOf(rest);
    at_ += length;
    return Step::kAnswer;
}
