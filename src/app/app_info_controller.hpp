#pragma once

#include <atomic>
#include <memory>

#include "app/http_json.hpp"
#include "app/remote_config.hpp"

namespace fotowell::app {

// Version and update information for the UI, read from the runtime
// configuration at each request.
class AppInfoController {
  public:
    // config_pending: true while the start-up fetch of the remote
    // configuration runs; null when there is none.
    explicit AppInfoController(const RuntimeConfig& config,
                               std::shared_ptr<const std::atomic<bool>> config_pending = nullptr)
        : config_(config), config_pending_(std::move(config_pending)) {}

    // GET "/api/update-check"
    Json update_check() const;
    // GET "/api/app-info": the installer fields are the ones of this system's
    // installer kind, ready for the update operations. While the remote
    // configuration is still being fetched it adds "remote_config_pending":
    // true, so the page knows to ask again.
    Json app_info() const;

  private:
    const RuntimeConfig& config_;
    std::shared_ptr<const std::atomic<bool>> config_pending_;
};

}  // namespace fotowell::app
