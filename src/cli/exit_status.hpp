#pragma once

// The program's exit statuses.

namespace fotowell::cli {

enum ExitStatus : int {
    EXIT_DONE = 0,
    // Some posts, items or targets failed; the summary on standard error says which.
    EXIT_SOME_FAILED = 1,
    EXIT_USAGE = 2,
    EXIT_LOGIN_FAILED = 3,
    EXIT_INTERRUPTED = 130,
};

}  // namespace fotowell::cli
