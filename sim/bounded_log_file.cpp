#include "sim/bounded_log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace sim {

namespace {

std::string OlderPath(const std::string& path) { return path + ".1"; }

// Writes all of bytes to fd; false when the file takes no more.
bool WriteAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::unique_ptr<BoundedLogFile> BoundedLogFile::Take(const std::string& path, std::uint64_t limit,
                                                     std::string* why) {
    // Appending: the file is emptied under the other lines' feet, and every line goes to
    // its end, never to where the last one ended.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        *why = std::strerror(errno);
        return nullptr;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *why = errno == EWOULDBLOCK ? "another korvicard-sim logs there" : std::strerror(errno);
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<BoundedLogFile>(new BoundedLogFile(path, limit, fd));
}

bool BoundedLogFile::Clear(std::string* why) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ftruncate(fd_, 0) != 0 || (unlink(OlderPath(path_).c_str()) != 0 && errno != ENOENT)) {
        *why = std::strerror(errno);
        return false;
    }
    return true;
}

BoundedLogFile::BoundedLogFile(std::string path, std::uint64_t limit, int fd)
    : path_(std::move(path)), limit_(limit), fd_(fd) {}

BoundedLogFile::~BoundedLogFile() { close(fd_); }

void BoundedLogFile::Write(std::string_view line) {
    std::string text(line.substr(0, limit_ / 2 - 1));
    text += '\n';
    std::lock_guard<std::mutex> lock(mutex_);
    struct stat held {};
    if (fstat(fd_, &held) != 0) return;
    if (static_cast<std::uint64_t>(held.st_size) + text.size() > limit_ / 2 && !MoveToOlder()) {
        return;
    }
    WriteAll(fd_, text.data(), text.size());
}

bool BoundedLogFile::MoveToOlder() {
    const int older =
        open(OlderPath(path_).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (older >= 0) {
        char buffer[64 * 1024];
        off_t at = 0;
        ssize_t n;
        while ((n = pread(fd_, buffer, sizeof buffer, at)) > 0 &&
               WriteAll(older, buffer, static_cast<std::size_t>(n))) {
            at += n;
        }
        close(older);
    }
    // Emptied even when the older file could not be written: the room stays bounded.
    return ftruncate(fd_, 0) == 0;
}

}  // namespace sim
