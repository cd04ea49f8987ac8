/*
 * Checks all options before it prints anything, then answers help or the version. One unknown
 * option refuses the whole line: "--version --bogus" returns 2 and writes nothing to out.
 */
#include "app/command_line.hpp"

#include "app/app_info.hpp"

namespace fotowell::app {

std::optional<int> handle_command_line(int argc, const char* const* argv, const ProgramHelp& help,
                                       std::ostream& out, std::ostream& err) {
    const std::string usage = "usage: " + help.name + " [--help] [--version]\n";
    bool wants_help = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option != "--help" && option != "--version") {
            err << help.name << ": unknown option " << option << "\n" << usage;
            return 2;
        }
        wants_help = wants_help || option == "--help";
    }
    if (argc < 2)
        return std::nullopt;
    // Help wins whatever the order: "--version --help" prints the usage and the summary, not the
    // version.
    if (wants_help)
        out << usage << "\n" << help.summary;
    else
        out << help.name << " " << APP_VERSION << "\n";
    return 0;
}

}  // namespace fotowell::app
