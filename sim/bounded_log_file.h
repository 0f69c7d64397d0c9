#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace sim {

// A log file that takes a bounded room on disk. Once the next line would take the file past
// half its limit, the lines it holds move to the file of the same name with ".1" after it
// (what that held goes) and the file starts empty: the two hold the newest lines and never
// more than the limit together. The file stays the same file throughout, so whoever follows
// it (tail -f) and the lock on it stay with it.
class BoundedLogFile {
  public:
    // The least limit: half of it holds a line of the longest request.
    static constexpr std::uint64_t kMinimumLimit = 4096;

    // Takes the log at path for this process alone (a lock the system lets go when the process
    // ends), its lines left as they are. Nothing, with the reason in *why, when another
    // process has taken it or it cannot be opened.
    static std::unique_ptr<BoundedLogFile> Take(const std::string& path, std::uint64_t limit,
                                                std::string* why);
    ~BoundedLogFile();
    BoundedLogFile(const BoundedLogFile&) = delete;
    BoundedLogFile& operator=(const BoundedLogFile&) = delete;

    // Empties the log and its older lines for a new run; false, with the reason in *why, when
    // it cannot.
    bool Clear(std::string* why);
    // The open file; what else is written to it (standard error made a copy of it) counts
    // against the limit from the next line on.
    int Descriptor() const { return fd_; }
    // Appends line and a newline, from any thread; a line past half the limit is cut to it.
    // Nothing is written when the file can be neither read nor emptied.
    void Write(std::string_view line);

  private:
    BoundedLogFile(std::string path, std::uint64_t limit, int fd);
    // Moves the lines the file holds to its older file and empties it; false when it could
    // not be emptied.
    bool MoveToOlder();

    const std::string path_;
    const std::uint64_t limit_;
    const int fd_;
    std::mutex mutex_;
};

}  // namespace sim
