#pragma once
// Starting a staged installer once the window loop has returned: a silent
// installer program on Windows, an updater script that swaps the application
// bundle from the disk image on macOS, the package manager on Linux.

#include <filesystem>
#include <optional>
#include <string>

#include "desktop/mac_updater_script.hpp"
#include "desktop/process_launch.hpp"

namespace fotowell::desktop {

// The ".app" directory the executable lies in (symbolic links resolved), or
// "" when it lies in none.
std::string running_app_bundle(const std::filesystem::path& executable);
std::string running_app_bundle();

struct HandoffPlatform {
    bool macos = false;
    // Linux: the staged file is a Debian package, installed by apt-get through
    // pkexec, or opened with the desktop's software installer when pkexec is
    // missing (empty).
    bool debian = false;
    std::filesystem::path pkexec;
    std::filesystem::path temp_dir;
    std::filesystem::path executable;
    long pid = 0;
    MacUpdaterScriptOptions script;

    static HandoffPlatform current();
};

class InstallerHandoff {
  public:
    InstallerHandoff(ProcessLauncher& launcher, HandoffPlatform platform)
        : launcher_(launcher), platform_(std::move(platform)) {}

    // Starts the installer at path when one is staged and still there.
    // Never throws.
    void hand_off(const std::optional<std::filesystem::path>& staged, bool relaunch);

    // Starts the installer for this platform and returns at once; never throws.
    void _run_staged_installer(const std::filesystem::path& path, bool relaunch);
    void _install_mac_dmg(const std::filesystem::path& image, bool relaunch);
    void _install_debian_package(const std::filesystem::path& package, bool relaunch);

    std::filesystem::path script_path() const;
    std::filesystem::path log_path() const;

  private:
    ProcessLauncher& launcher_;
    HandoffPlatform platform_;
};

}  // namespace fotowell::desktop
