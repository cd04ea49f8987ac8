#pragma once

#include "app/http_json.hpp"
#include "app/remote_config.hpp"

namespace fotowell::app {

// Version and update information for the UI, read from the runtime
// configuration at each request.
class AppInfoController {
  public:
    explicit AppInfoController(const RuntimeConfig& config) : config_(config) {}

    // GET "/api/update-check"
    Json update_check() const;
    // GET "/api/app-info": the installer fields are the ones of this system's
    // installer kind, ready for the update operations.
    Json app_info() const;

  private:
    const RuntimeConfig& config_;
};

}  // namespace fotowell::app
