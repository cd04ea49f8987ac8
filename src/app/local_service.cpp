#include "app/local_service.hpp"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "app/app_info_controller.hpp"
#include "app/download_job_runner.hpp"
#include "app/file_manager.hpp"
#include "app/files_controller.hpp"
#include "app/job_registry.hpp"
#include "app/job_runner.hpp"
#include "app/job_scheduler.hpp"
#include "app/job_store.hpp"
#include "app/jobs_controller.hpp"
#include "app/library_controller.hpp"
#include "app/remote_config.hpp"
#include "app/router.hpp"
#include "app/routes.hpp"
#include "app/service_frame.hpp"
#include "app/session_controller.hpp"
#include "app/session_migration.hpp"
#include "app/settings_controller.hpp"
#include "app/settings_store.hpp"
#include "app/static_files.hpp"
#include "app/ui_files.hpp"
#include "fotowellpro/client/http_transport.hpp"
#include "fotowellpro/private_files.hpp"

namespace fotowell::app {

namespace {

template <class T, class Fallback>
T or_default(T value, Fallback fallback) {
    return value ? value : T(fallback());
}

std::filesystem::path or_default_path(const std::filesystem::path& value,
                                      const std::filesystem::path& fallback) {
    return value.empty() ? fallback : value;
}

}  // namespace

struct LocalService::Impl {
    explicit Impl(Options opts)
        : options(std::move(opts)),
          ui(or_default_path(options.static_dir, default_static_dir())),
          download_dir(options.runtime.download_dir),
          transport(fotowellpro::make_curl_transport(options.runtime.host_map)),
          runner(or_default(options.runner,
                            [this] {
                                return std::make_shared<DownloadJobRunner>(options.runtime,
                                                                           engine_base());
                            })),
          file_manager(or_default(options.file_manager,
                                  [] { return std::make_shared<SystemFileManager>(); })),
          settings_store(or_default_path(options.settings_file, options.runtime.settings_file)),
          scheduler(runner),
          jobs_controller(jobs, scheduler, download_dir,
                          [this] { job_store.save_if_changed(jobs); }),
          settings_controller(settings_store),
          files_controller(download_dir, *file_manager, [this] { return current_picker(); }),
          session_controller(
              [this](const Json& updates) { settings_store.save_fotowell_config(updates); },
              options.runtime.config_dir, engine_base()),
          config_pending(std::make_shared<std::atomic<bool>>(options.startup_refresh)),
          app_info_controller(runtime_config(), config_pending),
          library_controller(download_dir),
          job_store(or_default_path(options.jobs_file, job_store_path(settings_store.path()))) {
        fotowellpro::tighten_private_folder(options.runtime.config_dir, std::cout);
        // A restored job has no run; its resume finds its folder like any other.
        for (auto& job : job_store.load())
            jobs.add(std::move(job));
        job_store.start_saving(jobs);
    }

    // What every engine of the service starts from. Each engine takes the
    // runtime configuration's document ids once, as it is built, so a refresh
    // never changes the queries of a job already running.
    fotowellpro::FotowellProSettings engine_base() const {
        fotowellpro::FotowellProSettings settings = engine_settings_for(options.runtime, transport);
        settings.doc_id_overrides = [] { return runtime_config().doc_id_overrides(); };
        return settings;
    }

    Options options;
    UiFiles ui;
    std::filesystem::path download_dir;
    // One for the whole service, so connections are reused across jobs.
    std::shared_ptr<fotowellpro::HttpTransport> transport;
    std::shared_ptr<JobRunner> runner;
    std::shared_ptr<FileManager> file_manager;
    SettingsStore settings_store;
    JobRegistry jobs;
    JobScheduler scheduler;
    JobsController jobs_controller;
    SettingsController settings_controller;
    FilesController files_controller;
    SessionController session_controller;
    std::shared_ptr<std::atomic<bool>> config_pending;
    AppInfoController app_info_controller;
    LibraryController library_controller;
    // Last, so that it stops saving before the jobs it saves go away.
    JobStore job_store;

    httplib::Server server;
    Router router{server};
    std::atomic<int> port{-1};

    // listen() and stop() may race: a stop that comes before the server runs
    // must still end it.
    std::mutex serving_mutex;
    bool stop_requested = false;
    std::atomic<bool> serving{false};

    std::mutex startup_mutex;
    std::vector<std::function<void()>> startup_tasks;
    bool started = false;

    std::mutex picker_mutex;
    std::shared_ptr<FolderPicker> picker;

    std::shared_ptr<FolderPicker> current_picker() {
        std::lock_guard<std::mutex> hold(picker_mutex);
        return picker;
    }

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
    // Wakes the accept loop now and then, so that a stop arriving while it
    // enters accept() is still seen.
    s.server.set_idle_interval(0, 100000);
    // Never SO_REUSEPORT (the library's default): with it another local
    // program could bind the same port and be handed the window's requests.
    s.server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    install_frame(s.server, s.router, [&s] { return s.port.load(); });
    if (s.options.request_log)
        install_request_log(s.server);
    register_routes(s.router,
                    Controllers{s.ui, s.jobs_controller, s.settings_controller, s.files_controller,
                                s.session_controller, s.app_info_controller, s.library_controller});
    if (s.options.startup_refresh) {
        add_startup_task([from = s.options.runtime.old_sessions_dir,
                          to = s.options.runtime.config_dir] { migrate_old_sessions(from, to); });
        add_startup_task([pending = s.config_pending, url = s.options.runtime.remote_config_url,
                          transport = s.transport] {
            // The page asks again until this is false, so it must end false.
            struct Done {
                std::atomic<bool>& flag;
                ~Done() { flag = false; }
            } done{*pending};
            fetch_remote_config(runtime_config(), url, REMOTE_CONFIG_TIMEOUT_SECONDS, std::cout,
                                transport);
        });
    }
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
    {
        std::lock_guard<std::mutex> hold(impl_->serving_mutex);
        if (impl_->stop_requested)
            return;
        impl_->serving = true;
    }
    impl_->run_startup_tasks();
    impl_->server.listen_after_bind();
    impl_->serving = false;
}

void LocalService::stop() {
    {
        std::lock_guard<std::mutex> hold(impl_->serving_mutex);
        impl_->stop_requested = true;
    }
    // listen() may be between its check and the server's loop; wait for the
    // loop to run so that stopping it takes effect.
    for (int i = 0; i < 5000 && impl_->serving && !impl_->server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    impl_->server.stop();
}

bool LocalService::stop_all_jobs() {
    return impl_->scheduler.cancel_all();
}

bool LocalService::wait_jobs_idle(std::chrono::milliseconds timeout) {
    return impl_->scheduler.wait_idle(timeout);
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
