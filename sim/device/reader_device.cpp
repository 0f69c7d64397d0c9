/*
 * Carries out the reader hardware's housekeeping operations on the state held in ReaderDevice, and
 * refuses any out-of-range argument before changing anything. The RF chip is a 64-byte register
 * array whose transmitter control bits decide RfOn, and LoadRfDefaults, run by the constructor and
 * by ResetRfChip, rebuilds that array but keeps the chip version. Bytes sent to a UART are
 * recorded and passed to its peripheral callback, whose answer waits in a queue until
 * ReceiveFromUart drains it. Relay switching checks the 16-byte password, and ResetMcu restores
 * relay states from relayInitial.
 */
#include "sim/device/reader_device.h"

#include <algorithm>

#include "sim/kept_record.h"

namespace sim {
namespace {

constexpr std::uint8_t kRead = 0;
constexpr std::uint8_t kWrite = 1;
constexpr std::uint8_t kTxControlAntennaOn = 0x83;
constexpr std::uint8_t kChipVersion = 0x92;

// Reads the first four bytes as a little-endian value, so 01 02 00 00 gives 0x201; the span must
// hold at least four bytes.
std::uint32_t Le32(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

ReaderDevice::ReaderDevice() { LoadRfDefaults(); }

bool ReaderDevice::RfOn() const { return (rfRegisters_[kTxControlRegister] & kAntennaBits) != 0; }

DeviceStatus ReaderDevice::SetRf(bool on) {
    std::uint8_t& txControl = rfRegisters_[kTxControlRegister];
    // Only the two antenna bits change and the rest of the register stays, so 0x80 switched on
    // becomes 0x83.
    txControl = on ? static_cast<std::uint8_t>(txControl | kAntennaBits)
                   : static_cast<std::uint8_t>(txControl & ~kAntennaBits);
    return DeviceStatus::kOk;
}

void ReaderDevice::LoadRfDefaults() {
    // The version is read before the fill so that a version set by SetChipVersion survives; only a
    // zero version falls back to kChipVersion.
    const std::uint8_t version = rfRegisters_[kVersionRegister];
    rfRegisters_.fill(0);
    rfRegisters_[kTxControlRegister] = kTxControlAntennaOn;
    rfRegisters_[kVersionRegister] = version != 0 ? version : kChipVersion;
}

void ReaderDevice::ResetRfChip() {
    LoadRfDefaults();
    ++rfChipResets;
}

DeviceStatus ReaderDevice::AccessRfRegister(std::uint8_t mode, std::uint8_t reg,
                                            std::uint8_t& value) {
    if (reg >= kRfRegisterCount || (mode != kRead && mode != kWrite)) {
        return DeviceStatus::kRefused;
    }
    // A write to the version register still returns kOk, but value then reports the kept version,
    // which shows the caller that the write did not take.
    if (mode == kWrite && reg != kVersionRegister) {
        rfRegisters_[reg] = value;
    }
    value = rfRegisters_[reg];
    return DeviceStatus::kOk;
}

DeviceStatus ReaderDevice::SetLed(std::uint8_t state) {
    if (state >= kLedStateCount) {
        return DeviceStatus::kRefused;
    }
    ledState = state;
    return DeviceStatus::kOk;
}

DeviceStatus ReaderDevice::SetUartParameters(std::span<const std::uint8_t, 12> block) {
    // The UART index is in bytes 0-3, the baud in 4-7 and the data bits in byte 8; all 12 bytes
    // are stored as given, including the unchecked ones.
    const std::uint32_t uart = Le32(block.first(4));
    const std::uint32_t baud = Le32(block.subspan(4, 4));
    const std::uint8_t dataBits = block[8];
    if (uart >= kUartCount || baud == 0 || dataBits < 5 || dataBits > 9) {
        return DeviceStatus::kRefused;
    }
    std::copy(block.begin(), block.end(), uarts_[uart].parameters.begin());
    return DeviceStatus::kOk;
}

DeviceStatus ReaderDevice::SendToUart(std::uint32_t uart, std::span<const std::uint8_t> data) {
    if (uart >= kUartCount || data.empty()) {
        return DeviceStatus::kRefused;
    }
    UartPort& port = uarts_[uart];
    KeepEntries(port.transmitted, data.begin(), data.end());
    // Without a callback the data is only recorded and nothing is queued.
    if (port.peripheral) {
        const std::vector<std::uint8_t> answer = port.peripheral(data);
        KeepEntries(port.received, answer.begin(), answer.end());
    }
    return DeviceStatus::kOk;
}

DeviceStatus ReaderDevice::ReceiveFromUart(std::uint32_t uart, std::size_t max,
                                           std::vector<std::uint8_t>& out) {
    if (uart >= kUartCount) {
        return DeviceStatus::kRefused;
    }
    std::deque<std::uint8_t>& pending = uarts_[uart].received;
    // Takes bytes in the order they arrived and leaves the rest for the next call; max 0 or an
    // empty queue gives an empty out and kOk.
    const std::size_t count = std::min(max, pending.size());
    out.assign(pending.begin(), pending.begin() + static_cast<long>(count));
    pending.erase(pending.begin(), pending.begin() + static_cast<long>(count));
    return DeviceStatus::kOk;
}

DeviceStatus ReaderDevice::SetRelay(std::uint8_t relay, std::uint8_t status,
                                    std::span<const std::uint8_t, 16> password) {
    if (relay >= kRelayCount || status > 1) {
        return DeviceStatus::kRefused;
    }
    // The range checks come first, so a bad relay reports kRefused even when the password is
    // wrong.
    if (!std::equal(password.begin(), password.end(), relayPassword.begin())) {
        return DeviceStatus::kWrongPassword;
    }
    relays_[relay] = status;
    return DeviceStatus::kOk;
}

DeviceStatus ReaderDevice::GetRelay(std::uint8_t relay, std::uint8_t& status) const {
    if (relay >= kRelayCount) {
        return DeviceStatus::kRefused;
    }
    status = relays_[relay];
    return DeviceStatus::kOk;
}

void ReaderDevice::SetRelayPassword(const std::string& text) {
    relayPassword.fill(0);
    // Text longer than 16 bytes is cut at 16, and shorter text keeps the zero padding set by the
    // fill.
    std::copy_n(text.begin(), std::min(text.size(), relayPassword.size()), relayPassword.begin());
}

DeviceStatus ReaderDevice::SetChargeCurrent(std::int32_t setting) {
    if (setting < 0 || setting >= kChargeCurrentSettings) {
        return DeviceStatus::kRefused;
    }
    chargeCurrent = setting;
    return DeviceStatus::kOk;
}

void ReaderDevice::ResetMcu() {
    ++mcuResets;
    // Only the first kRelayCount bytes of the 16-byte states array are used, and any nonzero byte
    // becomes 1.
    for (std::size_t relay = 0; relay < relays_.size(); ++relay) {
        relays_[relay] = relayInitial.states[relay] != 0 ? 1 : 0;
    }
    ledState = 0;
}

}  // namespace sim
