/*
 * Opens a reader over one of three caller-supplied transports, records the name the reader is
 * known by, and offers raw HID reads and writes. OpenDevice chooses the route: a non-empty device
 * name goes to the TCP client when one is set, otherwise to the serial transport, and an empty
 * name goes to HID. The reader name is assigned before the open is attempted, so it stays set even
 * when the open fails. CloseDevice releases all transports, then shuts down the identity-server
 * connection.
 */
#include "core/protocol/reader_session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/protocol/reader_open.h"
#include "core/transport/host_address.h"
#include "core/util/build_time.h"

namespace {

constexpr int kDefaultTcpPort = 12345;
constexpr int kSerialBaud = 115200;
constexpr int kSerialDataBits = 8;
constexpr int kSerialStopBitCode = 1;
constexpr char kSerialParity = 'n';

std::string TcpReaderName(const char* host, int port) {
    std::uint8_t octets[4] = {};
    if (!ParseDottedAddress(host, octets)) return "tcp " + std::string(host);
    return "tcp " + std::to_string(octets[0]) + '.' + std::to_string(octets[1]) + '.' +
           std::to_string(octets[2]) + '.' + std::to_string(octets[3]) + ':' +
           std::to_string(port);
}

// A link or another spelling of one port's path names the same reader.
std::string SerialReaderName(const char* path) {
    // realpath with a null buffer returns storage that must be released with free. When it fails
    // (for example, the path does not exist), the path is used exactly as given.
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path, nullptr), &std::free);
    return "serial " + std::string(resolved ? resolved.get() : path);
}

std::string HidReaderName(int vendor, int product, int index) {
    // The longest possible text, with negative vendor and product values printed as 8 hex digits,
    // is 34 characters, so 48 bytes always suffice.
    char name[48];
    std::snprintf(name, sizeof name, "hid %04X:%04X #%d", static_cast<unsigned>(vendor),
                  static_cast<unsigned>(product), index);
    return name;
}

}  // namespace

ReaderSession::ReaderSession() = default;

ReaderSession::~ReaderSession() = default;

void ReaderSession::SetSerialTransport(std::unique_ptr<SerialTransportBase> transport) {
    serialTransport = std::move(transport);
}

void ReaderSession::SetHidTransport(std::unique_ptr<HidTransportBase> transport) {
    hidTransport = std::move(transport);
}

void ReaderSession::SetTcpClient(std::unique_ptr<TcpClient> transport) {
    tcpTransport = std::move(transport);
}

bool ReaderSession::OpenDevice(const char* deviceName, int vidOrPort, int pid, int usbIndex,
                               int timeout) {
    openTimeout = timeout;
    ReadConfigFile(configBlock);
    if (openTimeout == 0) openTimeout = 1;
    const int vendor = vidOrPort != 0 ? vidOrPort : kReaderUsbVendorId;
    const int product = pid != 0 ? pid : kReaderUsbProductId;
    if (deviceName != nullptr && deviceName[0] != '\0') {
        if (tcpTransport) {
            const int port = vidOrPort != 0 ? vidOrPort : kDefaultTcpPort;
            readerName = TcpReaderName(deviceName, port);
            // Milliseconds become whole seconds, rounded down with a minimum of 1: 2500 gives 2
            // and 500 gives 1.
            return tcpTransport->Connect(deviceName, port, std::max(openTimeout / 1000, 1));
        }
        if (serialTransport) {
            readerName = SerialReaderName(deviceName);
            return serialTransport->Open(deviceName, kSerialBaud, kSerialDataBits,
                                         kSerialStopBitCode, kSerialParity, openTimeout);
        }
        // A named device with neither a TCP nor a serial transport fails and leaves readerName as
        // it was.
        return false;
    }
    readerName = HidReaderName(vendor, product, usbIndex);
    return hidTransport && hidTransport->Open(vendor, product, usbIndex);
}

void ReaderSession::ReleaseTransports() {
    serialTransport.reset();
    hidTransport.reset();
    tcpTransport.reset();
    // The work buffer is allocated again on first use after this.
    workBuffer.reset();
}

void ReaderSession::CloseDevice() {
    ReleaseTransports();
    serverClient.Shutdown();
}

void ReaderSession::GetTwoIdDispatchServerErrorInfo(char* buffer, unsigned length) const {
    if (buffer == nullptr || length == 0) return;
    // The bound of size - 1 keeps the read inside the array even when it holds no terminator. With
    // a length of 10, at most 9 bytes are copied before the terminator.
    const std::size_t text = strnlen(dispatchErrorText.data(), dispatchErrorText.size() - 1);
    const std::size_t n = std::min<std::size_t>(text, length - 1);
    std::memcpy(buffer, dispatchErrorText.data(), n);
    buffer[n] = '\0';
}

bool ReaderSession::GetLibBuildTime(char* buffer, unsigned size) const {
    return ::GetLibBuildTime(buffer, size);
}

bool ReaderSession::ReadUsbData(std::uint8_t* buffer, int size, int timeout) {
    if (!hidTransport || buffer == nullptr || size <= 0) return false;
    return hidTransport->ReadReport(buffer, size, timeout);
}

bool ReaderSession::WriteUsbData(const std::uint8_t* buffer, int size) {
    if (!hidTransport || buffer == nullptr || size <= 0) return false;
    // The bytes may be any request, one that reaches the card among them, with a frame that
    // any card reads as an I-block with chaining.
    CardReachedOutsideBlockLayer(kEitherCardType);
    return hidTransport->Write(buffer, size);
}
