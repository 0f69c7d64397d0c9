/*
 * Parses rule scripts into ApduScript rules and answers commands from them. Load splits the text
 * into lines, trims each one, skips blank and '#' lines, and hands the rest to ParseRule, which
 * reads each side of '=>' with ParseHex. Rules reach rules_ only after every line has parsed, so a
 * malformed script adds nothing. Process records each command through KeepEntry, then returns the
 * answer of the first matching rule in insertion order, or unmatched_. Add appends one rule
 * directly, after any rules already there.
 */
#include "sim/cards/apdu_script.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "sim/kept_record.h"

namespace sim {

namespace {

// Gives the value 0-15 of one hex digit of either case, or -1 for any other character, which
// ParseHex takes as malformed text.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Hex digits with blanks between them; nothing for an odd count or another character.
std::optional<std::vector<std::uint8_t>> ParseHex(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    // Holds the first digit of a pair until the second arrives, -1 meaning none is pending; blanks
    // may fall inside a pair, so "0 A" gives 0x0A.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            continue;
        }
        const int digit = HexDigit(c);
        if (digit < 0) {
            return std::nullopt;
        }
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    // A digit left over means an odd count: "ABC" gives nothing.
    if (high >= 0) {
        return std::nullopt;
    }
    return bytes;
}

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    // last cannot be npos here, because first already found a non-blank character.
    return text.substr(first, last - first + 1);
}

// One rule line, or the reason it is malformed.
std::optional<ApduScript::Rule> ParseRule(std::string_view line, std::string& reason) {
    const auto arrow = line.find("=>");
    if (arrow == std::string_view::npos) {
        reason = "no '=>'";
        return std::nullopt;
    }
    std::string_view command = Trim(line.substr(0, arrow));
    // The '*' is stripped before the hex is read, so "0084*" matches any command starting 00 84;
    // blanks between the '*' and '=>' were already trimmed away.
    const bool prefix = !command.empty() && command.back() == '*';
    if (prefix) {
        command.remove_suffix(1);
    }
    auto commandBytes = ParseHex(command);
    auto answerBytes = ParseHex(line.substr(arrow + 2));
    // An empty command is refused, since an exact rule for it would match only an empty APDU and a
    // prefix rule would match every APDU.
    if (!commandBytes || commandBytes->empty()) {
        reason = "command is not hex";
        return std::nullopt;
    }
    if (!answerBytes || answerBytes->size() < 2) {
        reason = "answer is not hex data with a status word";
        return std::nullopt;
    }
    ApduAnswer answer;
    // The last two answer bytes are the status word: "11223344 9000" gives data 11 22 33 44, SW1
    // 90 and SW2 00.
    answer.sw2 = answerBytes->back();
    answerBytes->pop_back();
    answer.sw1 = answerBytes->back();
    answerBytes->pop_back();
    answer.data = std::move(*answerBytes);
    return ApduScript::Rule{std::move(*commandBytes), prefix, std::move(answer)};
}

}  // namespace

ApduScript::ApduScript(std::string_view script) {
    std::string error;
    if (!Load(script, &error)) {
        throw std::invalid_argument("APDU script: " + error);
    }
}

void ApduScript::Add(std::vector<std::uint8_t> command, ApduAnswer answer, bool prefix) {
    rules_.push_back(Rule{std::move(command), prefix, std::move(answer)});
}

bool ApduScript::Load(std::string_view script, std::string* error) {
    std::vector<Rule> loaded;
    // Counts blank and comment lines too, so the number in the error matches the line in the
    // script text.
    int lineNumber = 0;
    while (!script.empty()) {
        ++lineNumber;
        const auto end = script.find('\n');
        const std::string_view line = Trim(script.substr(0, end));
        // With no newline left, the remainder is the last line and the loop ends; a trailing
        // newline leaves an empty script and also ends it.
        script = end == std::string_view::npos ? std::string_view{} : script.substr(end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::string reason;
        auto rule = ParseRule(line, reason);
        if (!rule) {
            if (error != nullptr) {
                *error = "line " + std::to_string(lineNumber) + ": " + reason;
            }
            return false;
        }
        loaded.push_back(std::move(*rule));
    }
    // Appended after the existing rules, so rules added earlier by Add or Load are tried first.
    rules_.insert(rules_.end(), std::make_move_iterator(loaded.begin()),
                  std::make_move_iterator(loaded.end()));
    return true;
}

ApduAnswer ApduScript::Process(std::span<const std::uint8_t> command) {
    // Recorded before matching, so unmatched commands appear in received() as well.
    KeepEntry(received_, std::vector<std::uint8_t>(command.begin(), command.end()));
    for (const Rule& rule : rules_) {
        // A prefix rule needs the command to be at least as long as the rule and to start with its
        // bytes; the size check comes first so std::equal never reads past the command. An exact
        // rule needs equal length and bytes.
        const bool matches =
            rule.prefix ? command.size() >= rule.command.size() &&
                              std::equal(rule.command.begin(), rule.command.end(), command.begin())
                        : std::equal(rule.command.begin(), rule.command.end(), command.begin(),
                                     command.end());
        if (matches) {
            return rule.answer;
        }
    }
    return unmatched_;
}

}  // namespace sim
