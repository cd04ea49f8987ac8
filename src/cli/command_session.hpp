#pragma once

// The session a run works with: none, the stored one of --login NAME (the
// same file the desktop program writes), or a new one from a password login,
// which is then stored. The password is used for the login request only.

#include <istream>
#include <stdexcept>

#include "cli/command_options.hpp"
#include "fotowellpro/engine/fotowellpro_engine.hpp"

namespace fotowell::cli {

// Exit status 3.
class LoginFailed : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// With --password-stdin the password is the first line of input and, when
// the service asks for one, each further line is tried as the two-factor
// code; otherwise the console is asked. Throws LoginFailed.
void establish_session(fotowellpro::FotowellPro& engine, const CommandOptions& options,
                       std::istream& input);

}  // namespace fotowell::cli
