#pragma once

// One run of the program over its targets: profiles first, as one set
// through the engine's profile downloads, then every other target in the
// order given. A failing target is reported and the next one runs.

#include <istream>

#include "cli/command_options.hpp"

namespace fotowell::cli {

// The exit status (exit_status.hpp). Writes the engine's log to standard
// output, errors and the closing summary to standard error.
int run_command(const CommandOptions& options, std::istream& input);

}  // namespace fotowell::cli
