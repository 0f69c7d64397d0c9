/*
 * Holds korvicard-sim's start lines until it serves, then writes them and every later line to the
 * --log file or to standard error. The order of calls is Take, Hold as needed, and then either
 * Serve or TellHeld.
 */
#include "sim/program_log.h"

#include <unistd.h>

#include <cstdio>

namespace sim {

bool ProgramLog::Take(const std::optional<std::string>& path, std::uint64_t limit) {
    // Without --log, lines stay on standard error.
    if (!path) return true;
    path_ = *path;
    std::string why;
    file_ = BoundedLogFile::Take(path_, limit, &why);
    if (!file_) {
        Hold("korvicard-sim: cannot log to " + path_ + ": " + why + "; --log FILE logs elsewhere.");
        return false;
    }
    return true;
}

void ProgramLog::TellHeld() const {
    for (const std::string& line : held_) std::fprintf(stderr, "%s\n", line.c_str());
}

bool ProgramLog::Serve() {
    if (file_) {
        std::string why;
        if (!file_->Clear(&why)) {
            Hold("korvicard-sim: cannot empty its log " + path_ + ": " + why + ".");
            return false;
        }
        // Points standard error at the file only after it is emptied, so later stderr output lands
        // in the log.
        dup2(file_->Descriptor(), STDERR_FILENO);
    }
    // Held lines are written in the order they were held, then dropped.
    for (const std::string& line : held_) Write(line);
    held_.clear();
    return true;
}

void ProgramLog::Write(std::string_view line) {
    if (file_) {
        file_->Write(line);
    } else {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
}

}  // namespace sim
