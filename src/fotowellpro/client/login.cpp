/*
 * Logs a user in through the web login and hands the resulting session to the context. First login
 * loads the start page for a csrftoken, then it posts the credentials and examines the answer. A
 * confirmed login reaches adopt, which makes the session the context's own; until then the context
 * keeps its earlier session, username and user_id. If a second factor is wanted, login stores a
 * session copy in two_factor_auth_pending and throws, and two_factor_login finishes with that
 * copy.
 */
#include "fotowellpro/client/login.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "fotowellpro/client/http_transport.hpp"
#include "fotowellpro/client/json_entries.hpp"
#include "fotowellpro/exceptions.hpp"

namespace fotowellpro {

namespace {

constexpr int kLoginResponseHeaderLines = 200;

std::string web_url(const char* path) {
    return std::string("https://") + WEB_HOST + path;
}

bool is_true(const Json& mapping, const char* name) {
    return mapping.is_object() && mapping.contains(name) && mapping[name] == true;
}

// The value of the last "csrftoken" cookie the answer itself set.
std::optional<std::string> csrf_token_set_by(const HttpResponse& response) {
    std::optional<std::string> token;
    // The raw headers are read and not the jar, so a token counts only if this very answer set it.
    // From "csrftoken=abc; Path=/" the part before the semicolon yields the name csrftoken and the
    // value abc.
    for (const auto& [name, value] : response.header_list) {
        if (!iequals(name, "Set-Cookie"))
            continue;
        std::string_view pair(value);
        pair = pair.substr(0, pair.find(';'));
        auto equals = pair.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::string_view cookie_name = pair.substr(0, equals);
        while (!cookie_name.empty() && cookie_name.front() == ' ')
            cookie_name.remove_prefix(1);
        while (!cookie_name.empty() && cookie_name.back() == ' ')
            cookie_name.remove_suffix(1);
        if (cookie_name == "csrftoken")
            token = std::string(pair.substr(equals + 1));
    }
    return token;
}

std::shared_ptr<HttpSession> login_session(FotowellProContext& context) {
    // A new session and not a copy, so cookies of an earlier login do not carry over; only the
    // transport is shared with the context.
    auto session = std::make_shared<HttpSession>(context.transport());
    for (const auto& [name, value] : {std::pair{"sessionid", ""},
                                      {"mid", ""},
                                      {"ig_pr", "1"},
                                      {"ig_vw", "1920"},
                                      {"ig_cb", "1"},
                                      {"csrftoken", ""},
                                      {"s_network", ""},
                                      {"ds_user_id", ""}})
        session->cookies.set(name, value);
    session->headers.update(context._default_http_header());
    session->timeout = context.request_timeout;
    return session;
}

// The password form field; built in one allocation so no partial copy of the
// password is left behind by a reallocation.
std::string password_field(const std::string& password) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    std::string prefix = "#PWD_INSTAGRAM_BROWSER:0:" + std::to_string(seconds) + ":";
    std::string field;
    field.reserve(prefix.size() + password.size());
    field.append(prefix).append(password);
    return field;
}

// Zeroes the form values held in the options when the scope ends, also when an exception ends it.
// It keeps a reference, so the options must be declared before the guard and outlive it.
class WipeFormOnExit {
  public:
    explicit WipeFormOnExit(RequestOptions& options) : options_(options) {}
    ~WipeFormOnExit() {
        // The form is still absent if the scope ends before it is created.
        if (options_.form)
            for (auto& [name, value] : *options_.form)
                secure_wipe(value);
    }
    WipeFormOnExit(const WipeFormOnExit&) = delete;
    WipeFormOnExit& operator=(const WipeFormOnExit&) = delete;

  private:
    RequestOptions& options_;
};

// A successful answer's session takes over as the context's session.
void adopt(FotowellProContext& context, const std::shared_ptr<HttpSession>& session,
           const HttpResponse& answer) {
    // The token set by the answer itself comes first, then the one in the jar, then empty text.
    // The header is in place before the session becomes the context's.
    std::optional<std::string> token = csrf_token_set_by(answer);
    if (!token)
        token = session->cookies.get("csrftoken");
    session->headers.set("X-CSRFToken", token.value_or(""));
    context.set_session(session);
}

}  // namespace

void secure_wipe(std::string& text) noexcept {
    // Writing through volatile keeps the zeroing from being optimized away as a store nobody
    // reads. The loop needs the old size, so clear comes last.
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes[i] = 0;
    text.clear();
}

void login(FotowellProContext& context, const std::string& username, const std::string& password) {
    // Only ever raises the process-wide limit: a higher one set elsewhere stays, and the raised
    // limit remains after the login.
    set_max_response_header_lines(std::max(max_response_header_lines(), kLoginResponseHeaderLines));
    auto session = login_session(context);
    // Made for its cookies alone; the page itself is not used. If no csrftoken is in the jar
    // afterwards, the header below is sent empty.
    session->get(web_url("/"));
    std::string csrf_token = session->cookies.get("csrftoken").value_or("");
    session->headers.set("X-CSRFToken", csrf_token);
    context.do_sleep();

    RequestOptions request;
    request.method = "POST";
    request.url = web_url("/api/v1/web/accounts/login/ajax/");
    HttpResponse answer;
    {
        // Created before the form is filled, so an exception while filling or sending still wipes
        // the values. The block ends as soon as the answer is in, before anything is parsed.
        WipeFormOnExit wipe(request);
        request.form.emplace();
        request.form->emplace_back("enc_password", password_field(password));
        request.form->emplace_back("username", username);
        answer = session->request(request);
    }

    Json result;
    try {
        result = parse_json(answer.text());
    } catch (const JsonDecodeError&) {
        throw LoginException("Login error: JSON decode fail, " +
                             std::to_string(answer.status_code) + " - " + answer.reason + ".");
    }

    if (is_true(result, "two_factor_required")) {
        auto pending = copy_session(*session, context.request_timeout);
        // The login answer may have changed the csrftoken cookie, so header and cookie are both
        // set back to the start page's token and match each other.
        pending->headers.set("X-CSRFToken", csrf_token);
        pending->cookies.set("csrftoken", csrf_token);
        // A missing identifier throws here, before anything is stored, so the context never holds
        // a half-filled pending login.
        const Json& identifier =
            required_entry(required_entry(result, "two_factor_info"), "two_factor_identifier");
        context.two_factor_auth_pending =
            TwoFactorPending{std::move(pending), username, printable_value(identifier)};
        throw TwoFactorAuthRequiredException("Login error: two-factor authentication required.");
    }
    if (result.is_object() && result.contains("checkpoint_url")) {
        const Json& checkpoint = result["checkpoint_url"];
        // A checkpoint_url that is null, empty text or false counts as no checkpoint.
        if (!checkpoint.is_null() && checkpoint != "" && checkpoint != false)
            throw LoginException("Login: Checkpoint required. Point your browser to " +
                                 printable_value(checkpoint) +
                                 " - follow the instructions, then retry.");
    }
    // Throws unless result is an object, and the direct lookups below depend on that.
    const Json& status = required_entry(result, "status");
    if (status != "ok") {
        if (result.contains("message"))
            throw LoginException("Login error: \"" + printable_value(status) +
                                 "\" status, message \"" + printable_value(result["message"]) +
                                 "\".");
        throw LoginException("Login error: \"" + printable_value(status) + "\" status.");
    }
    if (!result.contains("authenticated")) {
        if (result.contains("message"))
            throw LoginException("Login error: Unexpected response, \"" +
                                 printable_value(result["message"]) + "\".");
        throw LoginException("Login error: Unexpected response, this might indicate a blocked IP.");
    }
    // The "user" entry tells the two failures apart: true means that the account exists and the
    // password was wrong.
    if (result["authenticated"] != true) {
        if (is_true(result, "user"))
            throw BadCredentialsException("Login error: Wrong password.");
        throw LoginException("Login error: User " + username + " does not exist.");
    }

    std::optional<std::string> user_id;
    // The id may come as a number or as text; 42 and "42" both give 42.
    if (result.contains("userId") && !result["userId"].is_null())
        user_id = printable_value(result["userId"]);
    adopt(context, session, answer);
    context.username = username;
    // Assigned even when the answer named no id, so that one from an earlier login does not
    // remain.
    context.user_id = user_id;
}

// Needs a pending login left by login. A rejected code throws and leaves it in place, so another
// code can be tried; only success clears it.
void two_factor_login(FotowellProContext& context, const std::string& code) {
    if (!context.two_factor_auth_pending)
        throw InvalidArgumentException("No two-factor authentication pending.");
    const TwoFactorPending& pending = *context.two_factor_auth_pending;
    HttpResponse answer = pending.session->post(web_url("/accounts/login/ajax/two_factor/"),
                                                {{"username", pending.username},
                                                 {"verificationCode", code},
                                                 {"identifier", pending.identifier}});
    Json result = parse_json(answer.text());
    const Json& status = required_entry(result, "status");
    if (status != "ok") {
        if (result.contains("message"))
            throw BadCredentialsException("2FA error: " + printable_value(result["message"]));
        throw BadCredentialsException("2FA error: \"" + printable_value(status) + "\" status.");
    }
    // Session and username are taken out of the pending entry first, so that adopt and the final
    // reset do not depend on it.
    std::shared_ptr<HttpSession> session = pending.session;
    std::string username = pending.username;
    adopt(context, session, answer);
    context.username = std::move(username);
    context.two_factor_auth_pending.reset();
}

}  // namespace fotowellpro
