#pragma once

// The fake's password login: FAKE_USERNAME signs in with FAKE_PASSWORD and,
// when the fake asks for a second step, the code FAKE_TWO_FACTOR_CODE. A good
// login hands out the session cookie FAKE_SESSION_ID.

namespace httplib {
class Server;
}

namespace fotowell::fake_instagram {

inline constexpr const char* FAKE_PASSWORD = "fake-password";
inline constexpr const char* FAKE_TWO_FACTOR_CODE = "123456";

void register_login_routes(httplib::Server& server, bool two_factor);

}  // namespace fotowell::fake_instagram
