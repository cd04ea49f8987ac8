#pragma once

#include <httplib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/local_service.hpp"

namespace fotowell::testing {

// A LocalService serving on a free loopback port on its own thread, stopped
// and joined when the object goes away.
class RunningService {
  public:
    explicit RunningService(app::LocalService::Options options);
    ~RunningService();

    int port() const { return port_; }
    app::LocalService& service() { return *service_; }
    // A client whose requests carry the service's own Host header.
    httplib::Client client() const;

  private:
    std::unique_ptr<app::LocalService> service_;
    int port_ = -1;
    std::thread thread_;
};

// Options for a service kept inside `dir`: its static folder (made here),
// download folder "downloads", settings beside them, no startup work and no
// request log.
app::LocalService::Options sandboxed_options(const std::filesystem::path& dir);

}  // namespace fotowell::testing
