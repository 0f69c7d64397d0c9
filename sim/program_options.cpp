/*
 * Reads korvicard-sim's command line. `--pty` and `--help` stand alone. Every other known option
 * takes the next argument, which is checked by the helpers here. The first error ends the parse
 * and is returned as text. Checks that tie two options together run after the loop, so the order
 * of the options does not matter.
 */
#include "sim/program_options.h"

#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "sim/bounded_log_file.h"
#include "sim/loopback_address.h"

namespace sim {

namespace {

// A port text 0-65535.
bool ParsePort(const char* text, int* port) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The empty text is rejected on its own, since strtol would then leave `end` on the terminator
    // and give 0.
    if (*text == '\0' || *end != '\0' || value < 0 || value > 65535) return false;
    *port = static_cast<int>(value);
    return true;
}

// A count of bytes in decimal digits, BoundedLogFile::kMinimumLimit or more.
bool ParseLogLimit(const std::string& text, std::uint64_t* limit) {
    // Only digits pass, so strtoull never sees a sign or a leading space. errno is reset so that
    // ERANGE comes from this call alone.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value < BoundedLogFile::kMinimumLimit) return false;
    *limit = value;
    return true;
}

// A dotted address of 127.0.0.0/8.
bool IsLoopback(const std::string& address) {
    in_addr parsed{};
    return ParseLoopbackAddress(address.c_str(), &parsed);
}

}  // namespace

std::optional<std::string> ParseProgramOptions(int argc, char** argv, ProgramOptions* options) {
    const auto notLoopback = [](const std::string& option, const std::string& address) {
        return option + " " + address + ": not a loopback address (127.x.y.z)";
    };
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--pty") {
            options->pty = true;
            continue;
        }
        if (option == "--help") {
            options->help = true;
            continue;
        }
        if (option != "--card" && option != "--port" && option != "--id-server" &&
            option != "--dispatch-server" && option != "--decoder" && option != "--log" &&
            option != "--log-limit") {
            return "unknown option " + option;
        }
        // An option that needs a value but comes last, such as a final `--card`, is an error.
        if (i + 1 == argc) return option + " needs a value";
        const std::string value = argv[++i];
        if (option == "--card") {
            // The view points into argv, not into the local `value`, so it outlives this loop.
            options->cardNames.emplace_back(argv[i]);
        } else if (option == "--log") {
            if (value.empty()) return "--log needs a file name";
            options->log = value;
        } else if (option == "--log-limit") {
            std::uint64_t limit = 0;
            if (!ParseLogLimit(value, &limit)) {
                return "--log-limit " + value + ": not a count of bytes " +
                       std::to_string(BoundedLogFile::kMinimumLimit) + " or more";
            }
            options->logLimit = limit;
        } else if (option == "--port") {
            if (!ParsePort(value.c_str(), &options->port)) {
                return "--port " + value + ": not a port number 0-65535";
            }
        } else if (option == "--id-server") {
            const std::size_t colon = value.find(':');
            options->idServer = value.substr(0, colon);
            if (!IsLoopback(*options->idServer)) return notLoopback(option, value);
            if (colon != std::string::npos &&
                !ParsePort(value.c_str() + colon + 1, &options->idServerPort)) {
                return "--id-server " + value + ": " + value.substr(colon + 1) +
                       " is not a port number 0-65535";
            }
        } else if (!IsLoopback(value)) {
            // Only `--dispatch-server` and `--decoder` reach this check.
            return notLoopback(option, value);
        } else if (option == "--dispatch-server") {
            // A later `--dispatch-server` replaces an earlier one.
            options->dispatchServer = value;
        } else if (std::find(options->decoders.begin(), options->decoders.end(), value) ==
                   options->decoders.end()) {
            // An address given twice gets one decoder.
            options->decoders.push_back(value);
        }
    }
    // Checked after the loop so the options may come in any order.
    if (options->dispatchServer && !options->idServer) {
        return "--dispatch-server needs --id-server: the dispatch service assigns that "
               "identity server";
    }
    if (options->logLimit && !options->log) return "--log-limit needs --log: it bounds that log";
    return std::nullopt;
}

}  // namespace sim
