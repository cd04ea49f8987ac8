#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/folder_picker.hpp"
#include "app/runtime_options.hpp"

namespace fotowell::app {

class JobRunner;
class FileManager;

// The local HTTP service: the UI's files and the JSON API on the loopback
// interface.
class LocalService {
  public:
    struct Options {
        bool request_log = true;           // per-request log lines (standalone start)
        std::filesystem::path static_dir;  // empty: default_static_dir()
        // What the program's main read from its environment: the folders,
        // the host map of every request, the pause, the configuration address
        // and the engine overrides.
        RuntimeOptions runtime;
        // Seams; empty or null means the real thing.
        std::filesystem::path settings_file;        // empty: runtime.settings_file
        std::filesystem::path jobs_file;            // empty: beside the settings file
        std::shared_ptr<JobRunner> runner;          // null: the download runner
        std::shared_ptr<FileManager> file_manager;  // null: the system's file manager
        // The session-file migration and the configuration fetch when serving
        // begins; off for tests that start many services.
        bool startup_refresh = true;
    };

    // Throws when the static folder does not exist: the UI could not be served.
    explicit LocalService(Options options);
    ~LocalService();
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    int bind(const std::string& host, int port);  // port 0: any free port; -1 on failure
    void listen();  // blocks: runs the startup tasks once, then serves
    void stop();

    // Cancels every running or queued job as its Cancel button would, so each
    // run writes its resume file as it ends; true when some run is still to end.
    bool stop_all_jobs();
    // True once every run has ended, false when the time ran out first.
    bool wait_jobs_idle(std::chrono::milliseconds timeout);

    void set_folder_picker(std::shared_ptr<FolderPicker> picker);
    // Work started on its own daemon thread when serving begins.
    void add_startup_task(std::function<void()> task);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

std::filesystem::path default_static_dir();

}  // namespace fotowell::app
