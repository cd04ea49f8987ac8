/*
 * Owns the local service for the desktop shell, from binding its port to stopping its jobs.
 * start_server and publish_window may come in either order: each stores its part under the shared
 * mutex and connects the folder picker once both are there. The stop and wait calls take their own
 * reference to the service and work on it outside the lock.
 */
#include "desktop/service_host.hpp"

#include <cstdio>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/folder_picker.hpp"

namespace fotowell::desktop {

namespace {

// The service's folder requests, answered by the dialog over the main window.
class WindowFolderPicker : public app::FolderPicker {
  public:
    WindowFolderPicker(WindowToolkit& toolkit, WindowId window)
        : toolkit_(toolkit), window_(window) {}
    std::optional<std::string> choose_folder() override { return toolkit_.choose_folder(window_); }

  private:
    WindowToolkit& toolkit_;
    WindowId window_;
};

}  // namespace

// The mutex guards service and picker. The options are filled in by the constructor and only read
// afterwards.
struct ServiceHost::State {
    app::LocalService::Options options;
    std::mutex mutex;
    std::shared_ptr<app::LocalService> service;
    std::shared_ptr<app::FolderPicker> picker;

    // Returns a copy of the pointer, so a caller can wait on the service for seconds without
    // blocking the mutex.
    std::shared_ptr<app::LocalService> current() {
        std::lock_guard lock(mutex);
        return service;
    }
};

ServiceHost::ServiceHost(app::LocalService::Options options) : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
    state_->options.request_log = false;  // warnings and errors only
}

ServiceHost::~ServiceHost() = default;

int ServiceHost::start_server(int port) {
    auto service = std::make_shared<app::LocalService>(state_->options);
    // Bound here rather than on the thread, so that a failure reaches the caller as an exception
    // and the real port is known on return, also when port is 0.
    const int bound = service->bind("127.0.0.1", port);
    if (bound < 0)
        throw std::runtime_error("the local service cannot listen on 127.0.0.1:" +
                                 std::to_string(port));
    {
        std::lock_guard lock(state_->mutex);
        state_->service = service;
        // Covers a window published before the service existed.
        if (state_->picker)
            service->set_folder_picker(state_->picker);
    }
    // The thread holds its own shared pointer and nothing of this object, so the service stays
    // alive even if the host is destroyed first. The catch is needed because an exception leaving
    // a thread ends the whole process.
    std::thread([service] {
        try {
            service->listen();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Fotowell: the local service stopped: %s\n", error.what());
        }
    }).detach();
    return bound;
}

void ServiceHost::publish_window(WindowToolkit& toolkit, WindowId window) {
    auto picker = std::make_shared<WindowFolderPicker>(toolkit, window);
    std::lock_guard lock(state_->mutex);
    state_->picker = picker;
    if (state_->service)
        state_->service->set_folder_picker(picker);
}

bool ServiceHost::stop_downloads() {
    auto service = state_->current();
    // Without a started service there is nothing to end, so this gives false and the wait below
    // gives true at once.
    return service && service->stop_all_jobs();
}

bool ServiceHost::wait_for_downloads(std::chrono::milliseconds limit) {
    auto service = state_->current();
    return !service || service->wait_jobs_idle(limit);
}

}  // namespace fotowell::desktop
