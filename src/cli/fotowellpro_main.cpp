// fotowellpro: the command-line program over the download engine, for
// terminals and scheduled jobs. Shares session files and the latest-stamps
// file with the desktop program.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "app/app_info.hpp"
#include "app/runtime_options.hpp"
#include "cli/command_options.hpp"
#include "cli/command_run.hpp"
#include "cli/exit_status.hpp"
#include "fotowellpro/client/http_transport.hpp"
#include "fotowellpro/private_files.hpp"

int main(int argc, char** argv) {
    using namespace fotowell::cli;
    std::signal(SIGPIPE, SIG_IGN);
    CommandOptions options;
    try {
        options = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& error) {
        std::cerr << "fotowellpro: " << error.what() << "\n"
                  << "Try 'fotowellpro --help' for the options.\n";
        return EXIT_USAGE;
    }
    if (options.help) {
        print_help(std::cout);
        return EXIT_DONE;
    }
    if (options.version) {
        std::cout << "fotowellpro " << fotowell::app::APP_VERSION << "\n";
        return EXIT_DONE;
    }
    // Of the environment's settings the command line takes the host map, the
    // pause and the configuration folder.
    const auto runtime = fotowell::app::RuntimeOptions::from_environment();
    options.config_dir = runtime.config_dir;
    fotowellpro::tighten_private_folder(options.config_dir, std::cerr);
    options.engine.transport = fotowellpro::make_curl_transport(runtime.host_map);
    if (runtime.pause_disabled)
        options.engine.sleep = false;
    return run_command(options, std::cin);
}
