/*
 * Settles the session before a run's downloads. Without --login nothing happens and the engine
 * keeps the state it came with. Otherwise the stored session is loaded, and only when there is no
 * session file does a password login follow, from the input stream or from the console; its
 * session is then saved. Failures derived from std::exception leave as LoginFailed, so a caller
 * has one type to handle.
 */
#include "cli/command_session.hpp"

#include <string>

#include "fotowellpro/client/login.hpp"
#include "fotowellpro/engine/config_dir.hpp"
#include "fotowellpro/engine/session_files.hpp"
#include "fotowellpro/exceptions.hpp"

namespace fotowell::cli {
namespace {

using namespace fotowellpro;

void log_in_from_input(FotowellPro& engine, const std::string& username, std::istream& input) {
    std::string password;
    if (!std::getline(input, password))
        throw LoginFailed("No password given on standard input.");
    // getline drops only the newline, so a line ended by CR LF would otherwise send the CR as part
    // of the password.
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    try {
        engine.login(username, password);
        secure_wipe(password);
        return;
    } catch (const TwoFactorAuthRequiredException&) {
        // The password was accepted; the code step below works without it.
        secure_wipe(password);
    } catch (...) {
        secure_wipe(password);
        throw;
    }
    // A refused code is logged and the next line tried; other errors end the login.
    for (std::string code; std::getline(input, code);) {
        try {
            engine.two_factor_login(code);
            return;
        } catch (const BadCredentialsException& failure) {
            engine.context().error(failure.what(), false);
        }
    }
    throw LoginFailed("No accepted two-factor code given on standard input.");
}

}  // namespace

void establish_session(FotowellPro& engine, const CommandOptions& options, std::istream& input) {
    if (!options.login)
        return;
    const std::string& username = *options.login;
    try {
        try {
            engine.load_session_from_file(
                username, options.sessionfile ? *options.sessionfile
                                              : find_session_file(options.config_dir, username));
            return;
        } catch (const SessionFileNotFoundError&) {
            engine.context().log("No stored session of " + username + ": logging in.");
        }
        if (options.password_stdin)
            log_in_from_input(engine, username, input);
        else
            engine.interactive_login(username);
        engine.save_session_to_file(options.sessionfile
                                        ? *options.sessionfile
                                        : session_filename(options.config_dir, username));
    } catch (const LoginFailed&) {
        // LoginFailed is itself a std::exception, so without this the next handler would wrap it
        // again.
        throw;
    } catch (const std::exception& failure) {
        // Damaged session files, refused logins, an input that ended, and
        // transport failures all leave the run without the session it asked for.
        throw LoginFailed(failure.what());
    }
}

}  // namespace fotowell::cli
