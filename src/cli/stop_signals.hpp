#pragma once

// Ctrl-C (SIGINT) and SIGTERM during a run: the first asks the walks to stop
// where they are, saving their resume files; a second one ends the program
// at once.

namespace fotowell::cli {

void install_stop_signal_handlers();

}  // namespace fotowell::cli
