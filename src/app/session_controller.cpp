/*
 * Turns a pasted session id into a stored session, reports whether a stored session still works,
 * and removes it. Signing in expands the id to a cookie set, lets one or two web requests add
 * further cookies, loads the set into an engine made for that request, and writes a session file
 * once the login test has returned a name. The status check loads such a file and repeats the
 * test. Sign-in and removal both work on the configuration folder and the active_username setting,
 * which one sets and the other clears.
 */
#include "app/session_controller.hpp"

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "app/api_error.hpp"
#include "fotowellpro/client/context.hpp"
#include "fotowellpro/client/http_session.hpp"
#include "fotowellpro/engine/config_dir.hpp"
#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "fotowellpro/engine/session_files.hpp"
#include "fotowellpro/hosts.hpp"
#include "fotowellpro/text.hpp"
#include "fotowellpro/url_encoding.hpp"

namespace fs = std::filesystem;

namespace fotowell::app {

namespace {

using fotowellpro::CookieMapping;

const char* const REJECTED_SESSION =
    "Instagram rejected the provided Session ID. Ensure you are logged in on your browser and the "
    "Session ID is copied correctly.";

std::optional<std::string> find(const CookieMapping& cookies, const std::string& name) {
    for (const auto& [key, value] : cookies)
        if (key == name)
            return value;
    return std::nullopt;
}

void put(CookieMapping& cookies, const std::string& name, const std::string& value) {
    // Overwrites in place, so setting a cookie that is already present does not add a second entry
    // of that name.
    for (auto& [key, old] : cookies)
        if (key == name) {
            old = value;
            return;
        }
    cookies.emplace_back(name, value);
}

// Instagram user names ignore letter case, and people type them with an
// "@" or blanks around: all of these name one account.
std::string account_key(std::string_view name) {
    // Blanks go first, so that an "@" behind them comes to the front: " @Anna " becomes "@Anna",
    // then "Anna", then "anna".
    std::string key(fotowellpro::strip_space(name));
    if (!key.empty() && key.front() == '@')
        key.erase(0, 1);
    return fotowellpro::unicode_lower(key);
}

// The account's session files in the configuration folder, under any spelling.
std::vector<fs::path> session_files_of(const fs::path& config_dir, const std::string& username) {
    std::vector<fs::path> files;
    const std::string key = account_key(username);
    const std::string prefix = "session-";
    // With the error code, a folder that cannot be opened gives an empty range and so an empty
    // list, not an exception.
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(config_dir, missing)) {
        const std::string name = entry.path().filename().string();
        // The same key is taken from both sides: "session-@Anna" leaves "@Anna" after the prefix,
        // which matches a request for "anna".
        if (name.rfind(prefix, 0) == 0 && account_key(name.substr(prefix.size())) == key &&
            entry.is_regular_file())
            files.push_back(entry.path());
    }
    return files;
}

// Control characters would end the Cookie header early and let a pasted
// text add headers of its own.
bool fits_in_cookie_header(const std::string& value) {
    // The bytes are read as unsigned because a signed char would make UTF-8 bytes from 0x80 up
    // negative, and the test below 0x20 would then refuse them.
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

// Steps 3 to 7 of a sign-in: the cookies the service adds to a bare session id.
CookieMapping completed_cookies(const fotowellpro::FotowellProContext& context,
                                const CookieMapping& cookies, double timeout) {
    fotowellpro::HttpSession session(context.transport());
    session.timeout = timeout;
    session.headers.set("User-Agent", context.user_agent);
    session.headers.set("Accept-Language", "en-US,en;q=0.9");
    // The cookies must be in the jar before the first request, so that the service answers for
    // this session. The leading dot is the usual cookie form for a domain together with its
    // subdomains.
    for (const auto& [name, value] : cookies) {
        fotowellpro::Cookie cookie;
        cookie.name = name;
        cookie.value = value;
        cookie.domain = std::string(".") + fotowellpro::SERVICE_DOMAIN;
        cookie.path = "/";
        session.cookies.set_cookie(std::move(cookie));
    }
    const std::string web_root = std::string("https://") + fotowellpro::WEB_HOST + "/";
    // The response itself is not used; the request is made for the cookies it leaves in the jar.
    session.get(web_root);
    CookieMapping all = session.cookies.to_mapping();
    // The login address is asked just when the first page set no "csrftoken". The mapping is then
    // taken again, since the earlier one is a snapshot; the token may still be absent from the
    // result.
    if (!find(all, "csrftoken")) {
        session.get(web_root + "api/v1/web/accounts/login/ajax/");
        all = session.cookies.to_mapping();
    }
    return all;
}

}  // namespace

AuthRequest AuthRequest::from_body(const JsonBody& body) {
    AuthRequest request;
    request.username = body.optional_text("username");
    request.sessionid = body.required_text("sessionid");
    return request;
}

DisconnectRequest DisconnectRequest::from_body(const JsonBody& body) {
    DisconnectRequest request;
    request.username = body.optional_text("username");
    return request;
}

CookieMapping get_session_cookies_from_id(const std::string& session_id) {
    CookieMapping cookies{{"sessionid", session_id}};
    // The user id is read from the decoded text while the cookie keeps the id as given:
    // "123%3Aabc" decodes to "123:abc" and yields "ds_user_id" 123. Without a colon there is just
    // the "sessionid" cookie.
    const std::string decoded = fotowellpro::unquote(session_id);
    if (auto colon = decoded.find(':'); colon != std::string::npos)
        cookies.emplace_back("ds_user_id", decoded.substr(0, colon));
    return cookies;
}

std::string without_session_id(std::string text, const std::string& session_id) {
    // Very short ids would blank out ordinary words; they are no real sessions.
    for (const std::string& secret : {session_id, fotowellpro::unquote(session_id)}) {
        // This also skips an empty id, which find would match at every position, so that the loop
        // below would not end.
        if (secret.size() < 6)
            continue;
        for (std::size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at))
            text.replace(at, secret.size(), "<session id>");
    }
    return text;
}

bool names_session_file(const std::string& username) {
    // The length of 3 is needed to keep the zero byte in the set; without it the string would end
    // after the backslash.
    return username.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

Json SessionController::authenticate(const AuthRequest& request) const {
    const std::string& session_id = request.sessionid;
    // Checked before an engine exists or a request is sent, because the id is about to become a
    // cookie value.
    if (!fits_in_cookie_header(session_id))
        throw ApiError(400, REJECTED_SESSION);
    try {
        fotowellpro::FotowellPro engine(base_settings_);
        fotowellpro::FotowellProContext& context = engine.context();
        const CookieMapping cookies = get_session_cookies_from_id(session_id);
        CookieMapping all = completed_cookies(context, cookies, prepare_timeout);
        // The service may answer with a session cookie of its own; the one
        // the user gave is what gets checked and stored.
        put(all, "sessionid", session_id);
        // The set gets a "ds_user_id" entry in any case: the jar's own if there is one, else the
        // one read from the id, else an empty value.
        if (!find(all, "ds_user_id"))
            put(all, "ds_user_id", find(cookies, "ds_user_id").value_or(""));

        // No name is passed because the account is not known yet; test_login below supplies it.
        engine.load_session(std::nullopt, all);
        const std::optional<std::string> verified = engine.test_login();
        if (!verified)
            throw ApiError(400, REJECTED_SESSION);
        // Downloads and the status check look the session up by the verified
        // name, so that is the file's name, whatever was typed; a file of the
        // same account under another spelling would shadow it, so it goes.
        context.username = *verified;
        const fs::path stored = fotowellpro::session_filename(config_dir_, *verified);
        // Saving comes before the other spellings are removed, so a failed save leaves the older
        // files in place. With "anna" verified, "session-@Anna" is removed afterwards; a removal
        // that fails is ignored and the sign-in still succeeds.
        engine.save_session_to_file(stored);
        for (const fs::path& other : session_files_of(config_dir_, *verified)) {
            std::error_code ignored;
            if (other != stored)
                fs::remove(other, ignored);
        }
        // Done last, so the settings do not name an account whose session file could not be
        // written.
        merge_settings_(Json{{"active_username", *verified}});
        return Json{{"status", "success"},
                    {"username", *verified},
                    {"message", "Successfully authenticated and saved session file."}};
    } catch (const ApiError&) {
        // Passes the 400 from the login test on unchanged; the next handler turns other failures
        // into a 500 with the session id cut out of the text.
        throw;
    } catch (const std::exception& failure) {
        throw ApiError(500, without_session_id(failure.what(), session_id));
    }
}

Json SessionController::session_status(const std::string& username) const {
    const Json no_file = {{"authenticated", false}, {"message", "No session file found."}};
    if (!names_session_file(username))
        return no_file;
    try {
        fotowellpro::FotowellPro engine(base_settings_);
        engine.load_session_from_file(username,
                                      fotowellpro::find_session_file(config_dir_, username));
        if (std::optional<std::string> name = engine.test_login())
            return Json{{"authenticated", true}, {"username", *name}};
        return Json{{"authenticated", false},
                    {"message", "Session exists but is expired/invalid."}};
    } catch (const fotowellpro::SessionFileNotFoundError&) {
        // Handlers are tried in order, so this one stands before the general one to give a missing
        // file the same answer as a refused name.
        return no_file;
    } catch (const std::exception& failure) {
        return Json{{"authenticated", false}, {"message", failure.what()}};
    }
}

Json SessionController::disconnect(const DisconnectRequest& request) const {
    const std::string name(fotowellpro::strip_space(request.username.value_or("")));
    // Without a name there is nothing to look up, so files and settings stay untouched and the
    // answer has no message.
    if (name.empty())
        return Json{{"status", "success"}};
    std::string message = "Session removed from this device.";
    try {
        if (names_session_file(name))
            for (const fs::path& file : session_files_of(config_dir_, name))
                fs::remove(file);
    } catch (const std::exception& failure) {
        message = std::string("Could not remove session file: ") + failure.what();
    }
    // Outside the try block, so the active account is cleared even when a file could not be
    // removed.
    merge_settings_(Json{{"active_username", ""}});
    return Json{{"status", "success"}, {"message", message}};
}

}  // namespace fotowell::app
