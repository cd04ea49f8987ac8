#include "cli/stop_signals.hpp"

#include <signal.h>

#include "fotowellpro/engine/user_interrupt.hpp"

namespace fotowell::cli {
namespace {

extern "C" void on_stop_signal(int number) {
    if (fotowellpro::user_interrupt_requested()) {
        // Asked twice: the user will not wait for the resume file.
        signal(number, SIG_DFL);
        raise(number);
        return;
    }
    fotowellpro::request_user_interrupt();
}

}  // namespace

void install_stop_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // Transfers in flight go on; the walk stops before its next post.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace fotowell::cli
