#pragma once
// The bridge object of the main window. Pages reach it as
//
//   window.fotowell.open_external(url)                      -> {"ok": true}
//   window.fotowell.download_update(installer_url, sha256?) -> {"ok": true, "staged": true}
//   window.fotowell.install_staged_update()                 -> {"ok": true}
//   window.fotowell.apply_update(installer_url, sha256?)    -> {"ok": true}
//   window.fotowell.login_instagram()                       -> {"sessionid": "..."}
//
// each returning a Promise of the result object. Failures never reject: they
// answer {"ok": false, "error": text}, or {"sessionid": ""} for the login.

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/update_stager.hpp"
#include "desktop/window_toolkit.hpp"

namespace fotowell::desktop {

class DesktopApi : public ScriptBridge {
  public:
    using UrlOpener = std::function<void(const std::string&)>;
    // Runs the login window; answers the session id or "".
    using LoginRunner = std::function<std::string()>;

    DesktopApi(UrlOpener open_url, LoginRunner login, UpdateStager& updates);

    std::vector<std::string> operations() const override;
    std::string invoke(const std::string& operation, const std::string& args_json) override;

    nlohmann::ordered_json open_external(const std::string& url);
    nlohmann::ordered_json download_update(const std::string& installer_url,
                                           const std::string& sha256 = "");
    nlohmann::ordered_json install_staged_update();
    nlohmann::ordered_json apply_update(const std::string& installer_url,
                                        const std::string& sha256 = "");
    nlohmann::ordered_json login_instagram();

  private:
    nlohmann::ordered_json dispatch(const std::string& operation, const nlohmann::json& args);

    UrlOpener open_url_;
    LoginRunner login_;
    UpdateStager& updates_;
};

// Closes every open window, going over a copy of the list; failures are ignored.
void close_all_windows(WindowToolkit& toolkit);

}  // namespace fotowell::desktop
