#pragma once

// The console questions of the interactive login, behind an interface so that
// tests can answer them.

#include <memory>
#include <string>

namespace fotowellpro {

class LoginPrompter {
  public:
    virtual ~LoginPrompter() = default;
    // A line typed without echo. Throws Error when the input has ended.
    virtual std::string read_password(const std::string& prompt) = 0;
    // A line typed with echo. Throws Error when the input has ended.
    virtual std::string read_line(const std::string& prompt) = 0;
    // A message for the user on standard error.
    virtual void report(const std::string& message) = 0;
};

// Asks on the controlling terminal (standard input and error without one).
std::unique_ptr<LoginPrompter> console_prompter();

}  // namespace fotowellpro
