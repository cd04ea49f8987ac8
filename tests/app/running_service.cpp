/*
 * Runs a LocalService inside the test process: the constructor binds a port, starts the listening
 * thread and polls until a request is answered, and the destructor undoes this in reverse. A
 * helper builds options that keep the service's files under one folder.
 */
#include "running_service.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace fotowell::testing {

app::LocalService::Options sandboxed_options(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "static");
    app::LocalService::Options options;
    options.startup_refresh = false;
    options.request_log = false;
    options.static_dir = dir / "static";
    options.runtime.download_dir = dir / "downloads";
    options.settings_file = dir / "settings.json";
    return options;
}

RunningService::RunningService(app::LocalService::Options options)
    : service_(std::make_unique<app::LocalService>(std::move(options))) {
    // Port 0 lets the system pick a free port. Binding comes before the thread starts, so port_ is
    // settled by then.
    port_ = service_->bind("127.0.0.1", 0);
    if (port_ <= 0)
        throw std::runtime_error("cannot bind a loopback port");
    thread_ = std::thread([this] { service_->listen(); });
    httplib::Client probe("127.0.0.1", port_);
    // An error status also ends the wait, since the result is false only when no response arrived.
    for (int attempt = 0; attempt < 200 && !probe.Get("/"); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

RunningService::~RunningService() {
    // The thread uses service_ through this, so it must be joined before the service is freed.
    service_->stop();
    if (thread_.joinable())
        thread_.join();
    service_.reset();
}

httplib::Client RunningService::client() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(std::chrono::seconds(5));
    client.set_read_timeout(std::chrono::seconds(10));
    return client;
}

}  // namespace fotowell::testing
