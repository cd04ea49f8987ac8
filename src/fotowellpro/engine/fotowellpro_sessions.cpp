// The engine's session and login operations: thin forwards to the client,
// with the login check and the file handling of the engine.

#include "fotowellpro/client/login.hpp"
#include "fotowellpro/client/session_store.hpp"
#include "fotowellpro/engine/config_dir.hpp"
#include "fotowellpro/engine/engine_wrappers.hpp"
#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "fotowellpro/engine/session_files.hpp"

namespace fotowellpro {

CookieMapping FotowellPro::save_session() {
    // The qualified name is needed: inside the class, plain save_session would find this method
    // and not the free function that takes a context.
    return _requires_login(*context_, [this] { return fotowellpro::save_session(*context_); });
}

void FotowellPro::load_session(const std::optional<std::string>& username,
                               const CookieMapping& cookies) {
    fotowellpro::load_session(*context_, username, cookies);
}

void FotowellPro::save_session_to_file(const std::optional<std::filesystem::path>& filename) {
    // Has to come first, because the default file name below dereferences the context's username.
    _require_login(*context_);
    write_session_file(*context_,
                       filename ? *filename : get_default_session_filename(*context_->username));
}

void FotowellPro::load_session_from_file(const std::string& username,
                                         const std::optional<std::filesystem::path>& filename) {
    read_session_file(*context_, username, filename);
}

std::optional<std::string> FotowellPro::test_login() {
    return fotowellpro::test_login(*context_);
}

void FotowellPro::login(const std::string& username, const std::string& password) {
    fotowellpro::login(*context_, username, password);
}

void FotowellPro::two_factor_login(const std::string& code) {
    fotowellpro::two_factor_login(*context_, code);
}

// Runs in two stages. The first loop asks for passwords until login() returns; a
// TwoFactorAuthRequiredException leaves it for the handler below, which loops over codes. Only
// BadCredentialsException leads to another question, and any other error ends the method.
void FotowellPro::interactive_login(const std::string& username, LoginPrompter* prompter) {
    if (context_->quiet)
        throw InvalidArgumentException("Quiet mode requires given password or valid session file.");
    // Owns the fallback prompter until the method returns; prompter itself only borrows, so one
    // passed in stays the caller's.
    std::unique_ptr<LoginPrompter> console;
    if (!prompter) {
        console = console_prompter();
        prompter = console.get();
    }
    try {
        for (;;) {
            std::string password =
                prompter->read_password("Enter Instagram password for " + username + ": ");
            try {
                login(username, password);
                // The password is wiped on each way out of login(): success, refusal and any other
                // error.
                secure_wipe(password);
                return;
            } catch (const BadCredentialsException& failure) {
                secure_wipe(password);
                prompter->report(failure.what());
            } catch (...) {
                secure_wipe(password);
                // This rethrow also carries the two-factor request to the outer handler.
                throw;
            }
        }
    } catch (const TwoFactorAuthRequiredException&) {
        for (;;) {
            // Only the code is asked for again; the password login is not repeated. Other errors
            // thrown here leave the method, since a handler is not covered by its own try block.
            std::string code = prompter->read_line("Enter 2FA verification code: ");
            try {
                two_factor_login(code);
                return;
            } catch (const BadCredentialsException& failure) {
                prompter->report(failure.what());
            }
        }
    }
}

}  // namespace fotowellpro
