#pragma once
// The command line of the programs that take no options of their own: only
// --help and --version, so that a mistyped option never starts anything.

#include <optional>
#include <ostream>
#include <string>

namespace fotowell::app {

struct ProgramHelp {
    std::string name;
    std::string summary;  // one or more lines, each ended by a line feed
};

// Answers the exit status when the command line is all the program has to do
// (help or version: 0, printed to out; anything else: the usage on err, 2),
// nullopt when the program should go on.
std::optional<int> handle_command_line(int argc, const char* const* argv, const ProgramHelp& help,
                                       std::ostream& out, std::ostream& err);

}  // namespace fotowell::app
