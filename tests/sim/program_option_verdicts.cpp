// Test tool: korvicard-sim's verdict on many command lines in one process. Each input line is a
// command line, its arguments separated by tabs; each output line is "takes" or "refuses: "
// with the reason, as korvicard-sim's parser reads that command line.

#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sim/program_options.h"

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::vector<std::string> arguments = {"korvicard-sim"};
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) arguments.push_back(field);
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        sim::ProgramOptions options;
        const std::optional<std::string> wrong =
            sim::ParseProgramOptions(static_cast<int>(arguments.size()), argv.data(), &options);
        std::cout << (wrong ? "refuses: " + *wrong : std::string("takes")) << '\n';
    }
    return 0;
}
