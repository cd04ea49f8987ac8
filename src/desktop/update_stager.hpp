#pragma once
// Update staging: the page has an installer downloaded and verified while the
// program runs; nothing is installed until the main window has closed.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "desktop/installer_kind.hpp"
#include "desktop/update_downloader.hpp"

namespace fotowell::desktop {

// This system's: "FotowellUpdate.dmg" on macOS, ".deb" on Linux, ".exe" elsewhere.
std::string installer_file_name();

// download_update's answer on Linux for anything but a Debian package.
inline constexpr const char* NOT_A_PACKAGE_FOR_THIS_SYSTEM =
    "This update is not a package for this system: download it from the website.";

class UpdateStager {
  public:
    struct Options {
        // Every download goes to the same file here.
        std::filesystem::path download_dir = std::filesystem::temp_directory_path();
        std::string file_name = installer_file_name();
        // What is staged: a Debian package must say it is one.
        InstallerKind kind = native_installer_kind();
    };

    // close_all_windows ends the window loop so that the hand-off can run.
    UpdateStager(UpdateDownloader& downloader, std::function<void()> close_all_windows,
                 Options options);
    UpdateStager(UpdateDownloader& downloader, std::function<void()> close_all_windows)
        : UpdateStager(downloader, std::move(close_all_windows), Options{}) {}

    // Bridge results, as JSON objects with "ok" first. Never throw.
    nlohmann::ordered_json download_update(const std::string& installer_url,
                                           const std::string& sha256);
    nlohmann::ordered_json install_staged_update();
    nlohmann::ordered_json apply_update(const std::string& installer_url,
                                        const std::string& sha256);

    // What the hand-off after the window loop acts on (_STAGED_INSTALLER,
    // _RELAUNCH_AFTER_UPDATE).
    std::optional<std::filesystem::path> staged_installer() const;
    bool relaunch_after_update() const;

  private:
    nlohmann::ordered_json download_locked(const std::string& installer_url,
                                           const std::string& sha256);
    nlohmann::ordered_json install_locked();
    void set_staged(std::optional<std::filesystem::path> path);

    UpdateDownloader& downloader_;
    std::function<void()> close_all_windows_;
    Options options_;
    // One update operation at a time: a file is never verified while another
    // call rewrites it.
    std::mutex operation_mutex_;
    mutable std::mutex state_mutex_;
    std::optional<std::filesystem::path> staged_installer_;
    bool relaunch_after_update_ = false;
};

}  // namespace fotowell::desktop
