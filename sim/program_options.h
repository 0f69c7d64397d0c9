#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// korvicard-sim's reader port and identity server port when the command line names none.
constexpr int kDefaultReaderPort = 12345;
constexpr int kDefaultIdServerPort = 10000;
// The room korvicard-sim's log of --log takes when the command line gives no --log-limit.
constexpr std::uint64_t kDefaultLogLimit = 64'000'000;

// What korvicard-sim's command line asks for.
struct ProgramOptions {
    int port = kDefaultReaderPort;
    bool pty = false;
    bool help = false;
    std::vector<std::string_view> cardNames;  // into argv
    std::optional<std::string> idServer;
    int idServerPort = kDefaultIdServerPort;
    std::optional<std::string> dispatchServer;
    std::vector<std::string> decoders;
    std::optional<std::string> log;
    std::optional<std::uint64_t> logLimit;
};

// Reads korvicard-sim's command line into *options; on a usage error returns what is wrong.
std::optional<std::string> ParseProgramOptions(int argc, char** argv, ProgramOptions* options);

}  // namespace sim
