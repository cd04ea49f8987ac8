#pragma once

// A console user's Ctrl-C (or a SIGTERM) asking a download to stop. A signal
// handler may only set a flag; the walks look at it between posts and items
// and stop by throwing, which writes the resume file on the way out.

#include <string>

#include "fotowellpro/exceptions.hpp"

namespace fotowellpro {

// Outside the engine's error tree, like AbortDownloadException, so that no
// catcher that logs and carries on swallows it.
class UserInterruptException : public Error {
  public:
    explicit UserInterruptException(const std::string& message = "Interrupted by user.")
        : Error(message) {}
    const char* type_name() const noexcept override { return "UserInterruptException"; }
};

// Async-signal-safe: only sets the process-wide flag.
void request_user_interrupt() noexcept;
bool user_interrupt_requested() noexcept;
// Lowers the flag again (for a program that handles one interrupt and goes on).
void clear_user_interrupt() noexcept;
// Throws UserInterruptException when an interrupt was requested.
void check_user_interrupt();

}  // namespace fotowellpro
