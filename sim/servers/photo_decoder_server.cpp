/*
 * Answers photo decoding requests over loopback TCP. The constructor binds the decoder port and
 * starts a thread that accepts one connection at a time. For each one, ServeOne reads one
 * fixed-size request, checks it, unscrambles and logs the photo under mutex_, renders a JPEG with
 * PictureFor and writes back one scrambled reply. The reply mode is read from an atomic on each
 * request, so a test can switch between a correct reply and several malformed ones while the
 * thread runs.
 */
#include "sim/servers/photo_decoder_server.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/protocol/reader_protocol_constants.h"
#include "sim/kept_record.h"
#include "sim/servers/loopback_listener.h"

namespace {

constexpr std::size_t kRequestSize = 1284;
constexpr std::size_t kReplySize = 4128;
constexpr std::size_t kPhotoSize = 1024;

// Position XOR, then the key pair on every 20th and every 30th byte; its own inverse.
void Scramble(std::uint8_t* data, std::size_t length, std::uint8_t every20, std::uint8_t every30) {
    // Byte 0 and each multiple of 60 take both keys; for example, byte 60 is XORed with 60,
    // every20 and every30.
    for (std::size_t p = 0; p < length; ++p) {
        data[p] ^= static_cast<std::uint8_t>(p % 256);
        if (p % 20 == 0) data[p] ^= every20;
        if (p % 30 == 0) data[p] ^= every30;
    }
}

}  // namespace

PhotoDecoderServer::PhotoDecoderServer(const std::string& address) {
    int port = kDecoderPort;
    // ListenOnLoopback gets the port by pointer and may change it; the thread starts only after
    // the socket exists, because Serve reads listenSocket_.
    listenSocket_ = ListenOnLoopback(address, &port);
    thread_ = std::thread([this] { Serve(); });
}

PhotoDecoderServer::~PhotoDecoderServer() {
    // Serve rechecks stop_ after each accept wait, so the join returns once the current wait or
    // connection ends; the socket closes only after the join, so the thread never uses a closed
    // descriptor.
    stop_ = true;
    thread_.join();
    close(listenSocket_);
}

std::vector<std::vector<std::uint8_t>> PhotoDecoderServer::Photos() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return photos_;
}

// A smooth picture, so that it stays well below the 4,096 bytes of the reply's field.
std::vector<std::uint8_t> PhotoDecoderServer::PictureFor(const std::vector<std::uint8_t>& photo) {
    // Inside a circle of radius 26 centred at (51, 50), every pixel is (230, 190, 160); outside
    // it, red runs 60+x and green 90+y/2, so pixel (101, 125) gets red 161 and green 152.
    constexpr int kWidth = 102;
    constexpr int kHeight = 126;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 60, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(kWidth * 3);
    // Only the first photo byte affects the picture: it sets blue outside the face, giving 100 for
    // an empty photo and 227 for a first byte of 255.
    const std::uint8_t tint = photo.empty() ? 0 : photo[0];
    while (info.next_scanline < kHeight) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < kWidth; ++x) {
            const bool face = (x - 51) * (x - 51) + (y - 50) * (y - 50) < 26 * 26;
            row[3 * x] = static_cast<std::uint8_t>(face ? 230 : 60 + x);
            row[3 * x + 1] = static_cast<std::uint8_t>(face ? 190 : 90 + y / 2);
            row[3 * x + 2] = static_cast<std::uint8_t>(face ? 160 : tint / 2 + 100);
        }
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<std::uint8_t> picture(out, out + size);
    jpeg_destroy_compress(&info);
    // out was allocated by jpeg_mem_dest and is released here, after its bytes were copied into
    // picture.
    std::free(out);
    return picture;
}

void PhotoDecoderServer::Serve() {
    while (!stop_) {
        const int connection = AcceptWithin(listenSocket_, 20);
        // A negative result means no connection arrived in this wait, so the loop only rechecks
        // stop_.
        if (connection < 0) continue;
        ServeOne(connection);
        close(connection);
    }
}

void PhotoDecoderServer::ServeOne(int connection) {
    std::vector<std::uint8_t> request(kRequestSize);
    if (!ReadExactly(connection, request.data(), request.size(), stop_)) return;
    // Counts every fully read request, malformed ones included, while Photos keeps only the ones
    // that pass the checks below.
    ++requests_;
    // Bytes 0-3 are a little-endian length that must equal 1284, and byte 35 must equal the XOR of
    // the 1,024 scrambled photo bytes; otherwise no reply is written.
    const std::uint32_t length = request[0] | request[1] << 8 | request[2] << 16 |
                                 static_cast<std::uint32_t>(request[3]) << 24;
    std::uint8_t check = 0;
    for (std::size_t i = 36; i < 36 + kPhotoSize; ++i) check ^= request[i];
    if (length != kRequestSize || std::memcmp(&request[4], "KorviWlDecoder\0\0", 16) != 0 ||
        check != request[35]) {
        return;
    }
    std::vector<std::uint8_t> photo(request.begin() + 36, request.begin() + 36 + kPhotoSize);
    Scramble(photo.data(), photo.size(), kDecoderRequestKey1, kDecoderRequestKey2);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sim::KeepEntry(photos_, photo);
    }
    std::vector<std::uint8_t> picture;
    // Under kEmptyPicture the picture stays empty, so n is 0 and the reply's check byte equals the
    // request's check byte.
    if (mode_ != Mode::kEmptyPicture) picture = PictureFor(photo);
    Scramble(picture.data(), picture.size(), kDecoderReplyKey1, kDecoderReplyKey2);
    std::uint8_t replyCheck = mode_ == Mode::kCheckFromZero ? 0 : check;
    for (std::uint8_t b : picture) replyCheck ^= b;
    std::vector<std::uint8_t> reply(kReplySize, 0);
    // Under kOversizedLength the reply announces 4097 whatever the picture size, one more than the
    // 4,096 bytes from offset 32 to the end of the reply.
    const std::uint32_t n =
        mode_ == Mode::kOversizedLength ? 4097u : static_cast<std::uint32_t>(picture.size());
    for (int i = 0; i < 4; ++i) reply[i] = static_cast<std::uint8_t>(n >> (8 * i));
    reply[31] = replyCheck;
    std::copy(picture.begin(), picture.end(), reply.begin() + 32);
    // Under kShortReply, 4,127 bytes go out, one short of the fixed size.
    if (mode_ == Mode::kShortReply) reply.pop_back();
    WriteAll(connection, reply.data(), reply.size());
}
