#include "app/local_service.hpp"

#include <httplib.h>

#include <atomic>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "app/router.hpp"
#include "app/routes.hpp"
#include "app/service_frame.hpp"
#include "app/static_files.hpp"
#include "app/ui_files.hpp"

namespace fotowell::app {

struct LocalService::Impl {
    explicit Impl(Options opts)
        : options(std::move(opts)),
          ui(options.static_dir.empty() ? default_static_dir() : options.static_dir) {}

    Options options;
    UiFiles ui;
    httplib::Server server;
    Router router{server};
    std::atomic<int> port{-1};

    std::mutex startup_mutex;
    std::vector<std::function<void()>> startup_tasks;
    bool started = false;

    std::mutex picker_mutex;
    std::shared_ptr<FolderPicker> picker;

    void run_startup_tasks() {
        std::lock_guard<std::mutex> hold(startup_mutex);
        if (started)
            return;
        started = true;
        for (auto& task : startup_tasks)
            std::thread([task] {
                try {
                    task();
                } catch (const std::exception& error) {
                    std::cout << error.what() << std::endl;
                }
            }).detach();
    }
};

LocalService::LocalService(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
    Impl& s = *impl_;
    install_frame(s.server, s.router, [&s] { return s.port.load(); });
    if (s.options.request_log)
        install_request_log(s.server);
    register_routes(s.router, Controllers{s.ui});
}

LocalService::~LocalService() {
    stop();
}

int LocalService::bind(const std::string& host, int port) {
    const int bound = port == 0 ? impl_->server.bind_to_any_port(host)
                                : (impl_->server.bind_to_port(host, port) ? port : -1);
    impl_->port = bound;
    return bound;
}

void LocalService::listen() {
    impl_->run_startup_tasks();
    impl_->server.listen_after_bind();
}

void LocalService::stop() {
    impl_->server.stop();
}

void LocalService::set_folder_picker(std::shared_ptr<FolderPicker> picker) {
    std::lock_guard<std::mutex> hold(impl_->picker_mutex);
    impl_->picker = std::move(picker);
}

void LocalService::add_startup_task(std::function<void()> task) {
    std::lock_guard<std::mutex> hold(impl_->startup_mutex);
    impl_->startup_tasks.push_back(std::move(task));
}

}  // namespace fotowell::app
