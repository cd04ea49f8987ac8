/*
 * Serves the two POST requests of a password login. Both handlers parse the form body, compare its
 * fields with fixed values and reply in JSON; the session cookies are set once the last step the
 * login needs has passed. Nothing is remembered between requests: the two steps are tied together
 * by a constant identifier that the client sends back.
 */
#include "fake_instagram/fake_login.hpp"

#include <httplib.h>

#include "fake_instagram/fake_catalog.hpp"

namespace fotowell::fake_instagram {
namespace {

constexpr const char* kTwoFactorIdentifier = "fake-two-factor-identifier";
constexpr const char* kPasswordPrefix = "#PWD_INSTAGRAM_BROWSER:0:";

// Parses the body as URL-encoded text whatever the content type says, using a helper from
// httplib's internal detail namespace, which a library update may change.
httplib::Params form_of(const httplib::Request& request) {
    httplib::Params fields;
    httplib::detail::parse_query_text(request.body, fields);
    return fields;
}

// A missing field reads as empty, so the handlers treat it like a wrong value; of repeated fields
// one is used.
std::string field(const httplib::Params& fields, const std::string& name) {
    auto found = fields.find(name);
    return found == fields.end() ? "" : found->second;
}

// The password after the prefix and the time stamp; empty when the field is
// not in that form.
std::string password_in(const std::string& enc_password) {
    if (!enc_password.starts_with(kPasswordPrefix))
        return "";
    // The search starts behind the prefix, so it finds the colon that ends the time stamp.
    // "#PWD_INSTAGRAM_BROWSER:0:1700000000:a:b" gives "a:b": later colons stay part of the
    // password.
    const std::size_t colon = enc_password.find(':', std::string(kPasswordPrefix).size());
    return colon == std::string::npos ? "" : enc_password.substr(colon + 1);
}

void answer(httplib::Response& response, const Json& body, int status = 200) {
    response.status = status;
    response.set_content(body.dump(), "application/json; charset=utf-8");
}

// set_header adds a header rather than replacing one of the same name, so all three cookies go
// out.
void sign_in(httplib::Response& response) {
    const std::string attributes = "; Domain=.instagram.com; Path=/";
    response.set_header("Set-Cookie", std::string("sessionid=") + FAKE_SESSION_ID + attributes);
    response.set_header("Set-Cookie", "csrftoken=fakeloggedincsrftoken0123456789" + attributes);
    response.set_header("Set-Cookie", "ds_user_id=" + std::to_string(FAKE_USER_ID) + attributes);
}

}  // namespace

void register_login_routes(httplib::Server& server, bool two_factor) {
    server.Post("/api/v1/web/accounts/login/ajax/", [two_factor](const httplib::Request& request,
                                                                 httplib::Response& response) {
        const httplib::Params form = form_of(request);
        // The name is checked before the password, and "user" tells the two failures apart: false
        // for an unknown name, true for a wrong password. Both come with status 200.
        if (field(form, "username") != FAKE_USERNAME)
            return answer(response,
                          Json{{"authenticated", false}, {"user", false}, {"status", "ok"}});
        if (password_in(field(form, "enc_password")) != FAKE_PASSWORD)
            return answer(response,
                          Json{{"authenticated", false}, {"user", true}, {"status", "ok"}});
        // The password was right, but no cookie is set yet; the client has to repeat the
        // identifier in the second request.
        if (two_factor)
            return answer(
                response,
                Json{{"two_factor_required", true},
                     {"two_factor_info", Json{{"two_factor_identifier", kTwoFactorIdentifier}}},
                     {"status", "fail"}},
                400);
        sign_in(response);
        answer(response, Json{{"authenticated", true},
                              {"user", true},
                              {"userId", std::to_string(FAKE_USER_ID)},
                              {"status", "ok"}});
    });
    server.Post("/accounts/login/ajax/two_factor/", [](const httplib::Request& request,
                                                       httplib::Response& response) {
        const httplib::Params form = form_of(request);
        if (field(form, "username") != FAKE_USERNAME ||
            field(form, "identifier") != kTwoFactorIdentifier ||
            field(form, "verificationCode") != FAKE_TWO_FACTOR_CODE)
            return answer(response,
                          Json{{"message", "Please check the security code and try again."},
                               {"status", "fail"}},
                          400);
        sign_in(response);
        answer(response, Json{{"authenticated", true}, {"status", "ok"}});
    });
}

}  // namespace fotowell::fake_instagram
