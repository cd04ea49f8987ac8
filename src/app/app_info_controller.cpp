/*
 * Builds the answers about this program's version, the latest known version and where to get it.
 * Each method takes one configuration snapshot and fills the whole answer from it, so the version
 * and the link beside it come from the same configuration.
 */
#include "app/app_info_controller.hpp"

#include "app/app_info.hpp"
#include "app/version_tuple.hpp"

namespace fotowell::app {

Json AppInfoController::update_check() const {
    const auto values = config_.snapshot();
    return Json{{"current_version", APP_VERSION},
                {"latest_version", values->latest_version},
                {"update_available", is_newer_version(values->latest_version, APP_VERSION)},
                {"download_url", values->download_url}};
}

Json AppInfoController::app_info() const {
    const auto values = config_.snapshot();
#ifdef __APPLE__
    // The platform is fixed when the program is built: a build without __APPLE__ reports
    // "windows". The references point into the snapshot, so values must live until info is filled.
    const char* platform = "mac";
    const std::string& installer_url = values->dmg_url;
    const std::string& installer_sha256 = values->dmg_sha256;
#else
    const char* platform = "windows";
    const std::string& installer_url = values->installer_url;
    const std::string& installer_sha256 = values->installer_sha256;
#endif
    Json info{{"version", APP_VERSION},
              {"latest_version", values->latest_version},
              {"update_available", is_newer_version(values->latest_version, APP_VERSION)},
              {"download_url", values->download_url},
              {"platform", platform},
              {"installer_url", installer_url},
              {"installer_sha256", installer_sha256}};
    // The pointer may be null, so it is tested before the flag is read. The field is left out
    // rather than sent as false.
    if (config_pending_ && *config_pending_)
        info["remote_config_pending"] = true;
    return info;
}

}  // namespace fotowell::app
