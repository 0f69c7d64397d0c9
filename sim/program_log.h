#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/bounded_log_file.h"

namespace sim {

// korvicard-sim's log: its own lines and a line a request, in the file of --log or on standard
// error. The file is taken first, so that a korvicard-sim whose log another one writes starts
// nothing and leaves that log whole; it is emptied only once its own korvicard-sim serves.
// The lines of the start are held until then: a start that fails tells them on standard error.
class ProgramLog {
  public:
    // Takes the log file at path, when given; false, with a line saying why held, when another
    // process has taken it or it cannot be opened.
    bool Take(const std::optional<std::string>& path, std::uint64_t limit);
    // A line of the start.
    void Hold(std::string line) { held_.push_back(std::move(line)); }
    // The start failed: the lines held go to standard error.
    void TellHeld() const;
    // The start is done: empties the log file, sends standard error there too (so that nothing
    // the program tells is lost) and writes the lines held; false, with a line saying why held,
    // when the file cannot be emptied.
    bool Serve();
    // A line once it serves, from any thread.
    void Write(std::string_view line);

  private:
    std::vector<std::string> held_;
    std::string path_;
    std::unique_ptr<BoundedLogFile> file_;
};

}  // namespace sim
