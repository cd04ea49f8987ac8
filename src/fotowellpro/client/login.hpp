#pragma once

// Password login through the service's web login endpoint, with its optional
// second step. The password goes into the login request and nowhere else.

#include <string>

#include "fotowellpro/client/context.hpp"

namespace fotowellpro {

// On success the context holds the new session, user name and user id. A
// required second step throws TwoFactorAuthRequiredException and leaves the
// pending state; every failure leaves the context's session and identity as
// they were.
void login(FotowellProContext& context, const std::string& username, const std::string& password);

// Completes a pending login with the verification code. A rejected code
// throws BadCredentialsException and keeps the pending state for another try.
void two_factor_login(FotowellProContext& context, const std::string& code);

// Overwrites the text's bytes before it is cleared, so a secret does not
// linger in freed memory.
void secure_wipe(std::string& text) noexcept;

}  // namespace fotowellpro
