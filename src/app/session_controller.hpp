#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/http_json.hpp"
#include "fotowellpro/engine/engine_settings.hpp"
#include "fotowellpro/session_file_codec.hpp"

namespace fotowell::app {

// The body of POST "/api/auth". The session is stored under the account's
// verified name; a typed user name is accepted and not needed.
struct AuthRequest {
    std::optional<std::string> username;
    std::string sessionid;

    static AuthRequest from_body(const JsonBody& body);
};

// The body of POST "/api/disconnect".
struct DisconnectRequest {
    std::optional<std::string> username;

    static DisconnectRequest from_body(const JsonBody& body);
};

// The cookies a session id implies: the id as given, and "ds_user_id" when
// the decoded id starts with "<user id>:".
fotowellpro::CookieMapping get_session_cookies_from_id(const std::string& session_id);

// Error texts may quote what the client sent; the session id is a password in
// all but name, so it is cut out, as given and decoded, before a text is shown.
std::string without_session_id(std::string text, const std::string& session_id);

// A user name from a request is only ever the last part of a session file
// name; one that could reach another folder names no session file.
bool names_session_file(const std::string& username);

// Sessions made from a pasted session id, their status and their removal.
// Each request builds its own engine; only session files and the settings
// are shared.
class SessionController {
  public:
    // Merges keys into the UI's settings; never throws.
    using SettingsMerge = std::function<void(const Json& updates)>;

    // Session files live in config_dir; each request's engine starts from
    // base_settings (see engine_settings_for).
    SessionController(SettingsMerge merge_settings, std::filesystem::path config_dir,
                      fotowellpro::FotowellProSettings base_settings)
        : merge_settings_(std::move(merge_settings)),
          config_dir_(std::move(config_dir)),
          base_settings_(std::move(base_settings)) {}

    // Completes the cookie set, checks it with the service and stores it.
    // Throws ApiError 400 when the service does not accept the session and
    // 500 for any other failure; the session id never appears in a detail.
    Json authenticate(const AuthRequest& request) const;
    // Never fails: every problem is an answer with "authenticated": false.
    Json session_status(const std::string& username) const;
    // Removes the user's session files, under any spelling of the name.
    // Never fails: a file that cannot be removed is named in the answer.
    Json disconnect(const DisconnectRequest& request) const;

    // Seconds allowed for each preparatory request of authenticate.
    double prepare_timeout = 30.0;

  private:
    SettingsMerge merge_settings_;
    std::filesystem::path config_dir_;
    fotowellpro::FotowellProSettings base_settings_;
};

}  // namespace fotowell::app
