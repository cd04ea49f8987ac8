#include "desktop/service_host.hpp"

#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

#include "app/folder_picker.hpp"
#include "app/local_service.hpp"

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

struct ServiceHost::State {
    std::mutex mutex;
    std::shared_ptr<app::LocalService> service;
    std::shared_ptr<app::FolderPicker> picker;
};

ServiceHost::ServiceHost() : state_(std::make_shared<State>()) {}

ServiceHost::~ServiceHost() = default;

void ServiceHost::start_server(int port) {
    std::thread([state = state_, port] {
        try {
            app::LocalService::Options options;
            options.request_log = false;  // warnings and errors only
            auto service = std::make_shared<app::LocalService>(options);
            {
                std::lock_guard lock(state->mutex);
                state->service = service;
                if (state->picker)
                    service->set_folder_picker(state->picker);
            }
            if (service->bind("127.0.0.1", port) < 0) {
                std::fprintf(stderr, "Fotowell: the local service cannot listen on 127.0.0.1:%d\n",
                             port);
                return;
            }
            service->listen();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Fotowell: the local service stopped: %s\n", error.what());
        }
    }).detach();
}

void ServiceHost::publish_window(WindowToolkit& toolkit, WindowId window) {
    auto picker = std::make_shared<WindowFolderPicker>(toolkit, window);
    std::lock_guard lock(state_->mutex);
    state_->picker = picker;
    if (state_->service)
        state_->service->set_folder_picker(picker);
}

}  // namespace fotowell::desktop
