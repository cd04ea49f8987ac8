#include "app/command_line.hpp"

#include "app/app_info.hpp"

namespace fotowell::app {

std::optional<int> handle_command_line(int argc, const char* const* argv, const ProgramHelp& help,
                                       std::ostream& out, std::ostream& err) {
    const std::string usage = "usage: " + help.name + " [--help] [--version]\n";
    if (argc < 2)
        return std::nullopt;
    const std::string option = argv[1];
    if (argc == 2 && option == "--help") {
        out << usage << "\n" << help.summary;
        return 0;
    }
    if (argc == 2 && option == "--version") {
        out << help.name << " " << APP_VERSION << "\n";
        return 0;
    }
    err << help.name << ": unknown option " << option << "\n" << usage;
    return 2;
}

}  // namespace fotowell::app
