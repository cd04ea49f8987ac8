/*
 * Reads and changes the UI's settings through the shared SettingsStore. Reading fills in defaults
 * for absent keys; an update passes on just the fields that the request carried, and the store
 * merges them into its file.
 */
#include "app/settings_controller.hpp"

#include "app/api_error.hpp"

namespace fotowell::app {

SettingsUpdateRequest SettingsUpdateRequest::from_body(const JsonBody& body) {
    SettingsUpdateRequest request;
    request.active_username = body.optional_text("active_username");
    request.download_options = body.optional_flag_map("download_options");
    request.custom_dir = body.optional_text("custom_dir");
    return request;
}

Json SettingsController::get_settings() const {
    const Json stored = store_.load_fotowell_config();
    // The fallback covers an absent key alone; a stored value is returned as it is, whatever its
    // type.
    auto value_or = [&](const char* key, Json fallback) {
        auto it = stored.find(key);
        return it == stored.end() ? fallback : *it;
    };
    return Json{{"active_username", value_or("active_username", "")},
                {"download_options", value_or("download_options", Json::object())},
                {"custom_dir", value_or("custom_dir", "")}};
}

Json SettingsController::update_settings(const SettingsUpdateRequest& request) const {
    Json updates = Json::object();
    // An absent field adds no key, so the merge keeps the stored value, while an empty string is
    // present and overwrites it.
    if (request.active_username)
        updates["active_username"] = *request.active_username;
    if (request.download_options)
        updates["download_options"] = *request.download_options;
    if (request.custom_dir)
        updates["custom_dir"] = *request.custom_dir;
    // The store reports failure as a returned text, not an exception, so it is turned into a 500
    // here.
    if (std::optional<std::string> failure = store_.save_fotowell_config(updates))
        throw ApiError(500, "Could not save the settings: " + *failure);
    return Json{{"status", "success"}};
}

}  // namespace fotowell::app
