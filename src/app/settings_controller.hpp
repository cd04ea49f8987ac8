#pragma once

#include <optional>
#include <string>

#include "app/http_json.hpp"
#include "app/settings_store.hpp"

namespace fotowell::app {

// The body of POST "/api/settings"; a null or missing field leaves the stored
// value alone.
struct SettingsUpdateRequest {
    std::optional<std::string> active_username;
    std::optional<Json> download_options;
    std::optional<std::string> custom_dir;

    static SettingsUpdateRequest from_body(const JsonBody& body);
};

class SettingsController {
  public:
    explicit SettingsController(const SettingsStore& store) : store_(store) {}

    Json get_settings() const;
    Json update_settings(const SettingsUpdateRequest& request) const;

  private:
    const SettingsStore& store_;
};

}  // namespace fotowell::app
