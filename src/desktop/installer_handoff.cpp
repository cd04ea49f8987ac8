/*
 * Chooses how a staged installer is started and starts it as a process of its own.
 * HandoffPlatform::current() gathers what the choice depends on; hand_off checks that the file is
 * there, and _run_staged_installer follows the platform flags to the disk image, the Debian
 * package or the program itself. Exceptions stop inside these methods, because the caller is about
 * to end the process.
 */
#include "desktop/installer_handoff.hpp"

#include <cerrno>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace fs = std::filesystem;

namespace fotowell::desktop {

namespace {

// Empty when the system gives no answer.
fs::path current_executable() {
#if defined(_WIN32)
    wchar_t buffer[32768];
    DWORD size = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
    return fs::path(std::wstring(buffer, size));
#elif defined(__APPLE__)
    char buffer[4096];
    uint32_t size = sizeof buffer;
    return _NSGetExecutablePath(buffer, &size) == 0 ? fs::path(buffer) : fs::path();
#else
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe;
#endif
}

long current_pid() {
#ifdef _WIN32
    return long(_getpid());
#else
    return long(::getpid());
#endif
}

// Written afresh and owner-only: a file or link someone else left at the
// predictable path is removed, and O_EXCL refuses one that appears meanwhile.
void write_private_script(const fs::path& path, const std::string& text) {
#ifdef _WIN32
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
#else
    std::error_code ignored;
    fs::remove(path, ignored);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), path.string());
    std::size_t done = 0;
    bool ok = true;
    // write() may take only part of the text, so the loop goes on from done. An interrupted call
    // is repeated, and a result of 0 counts as a failure.
    while (ok && done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? std::size_t(n) : 0;
    }
    // Restores mode bits that the umask may have removed at creation. Each call stands to the left
    // of "&& ok", so the descriptor is closed even after a failed write.
    ok = ::fchmod(fd, 0700) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        throw std::system_error(errno, std::generic_category(), path.string());
#endif
}

}  // namespace

std::string running_app_bundle(const fs::path& executable) {
    std::error_code ec;
    fs::path path = fs::weakly_canonical(executable, ec);
    if (ec)
        path = executable;
    // Climbs to the nearest directory with the extension: "/Applications/X.app/Contents/MacOS/x"
    // gives "/Applications/X.app".
    while (path.extension() != ".app") {
        fs::path parent = path.parent_path();
        // The root is its own parent and a relative path runs out into an empty one; either ends
        // the climb.
        if (parent == path || parent.empty())
            return "";
        path = parent;
    }
    return path.string();
}

std::string running_app_bundle() {
    return running_app_bundle(current_executable());
}

HandoffPlatform HandoffPlatform::current() {
    HandoffPlatform platform;
#ifdef __APPLE__
    platform.macos = true;
#endif
#ifdef __linux__
    platform.debian = true;
    try {
        platform.pkexec = find_program("pkexec");
    } catch (const std::system_error&) {
        // The software installer opens the package instead.
    }
#endif
    std::error_code ec;
    platform.temp_dir = fs::temp_directory_path(ec);
    platform.executable = current_executable();
    platform.pid = current_pid();
    return platform;
}

// The process id keeps running instances apart: 4711 gives "fotowell_mac_update_4711.sh".
fs::path InstallerHandoff::script_path() const {
    return platform_.temp_dir / ("fotowell_mac_update_" + std::to_string(platform_.pid) + ".sh");
}

fs::path InstallerHandoff::log_path() const {
    return platform_.temp_dir / "FotowellMacUpdater.log";
}

void InstallerHandoff::hand_off(const std::optional<fs::path>& staged, bool relaunch) {
    // The file may have gone since it was staged. With the error code, a path that cannot be
    // examined counts as missing instead of throwing.
    std::error_code ec;
    if (staged && fs::exists(*staged, ec))
        _run_staged_installer(*staged, relaunch);
}

void InstallerHandoff::_run_staged_installer(const fs::path& path, bool relaunch) {
    try {
        if (platform_.macos) {
            _install_mac_dmg(path, relaunch);
            return;
        }
        if (platform_.debian) {
            _install_debian_package(path, relaunch);
            return;
        }
        // Reached when neither platform flag is set; the staged file is then itself the program to
        // run.
        std::vector<std::string> argv = {path.string(), "/verysilent", "/suppressmsgboxes"};
        if (!relaunch)
            argv.push_back("/nolaunch");
        launcher_.start(argv, {});
    } catch (const std::exception&) {
        // The program is ending either way; a failed start leaves the old version.
    }
}

void InstallerHandoff::_install_mac_dmg(const fs::path& image, bool relaunch) {
    try {
        fs::path absolute = fs::absolute(image);
        if (!fs::is_regular_file(absolute))
            return;
        fs::path script = script_path();
        write_private_script(script, mac_updater_script(platform_.script));
        // The script reads these by position: image, bundle (empty when running outside one),
        // relaunch as "1" or "0", our process id and the log. It has work left after this program
        // ends, hence the session of its own.
        launcher_.start({"/bin/sh", script.string(), absolute.string(),
                         running_app_bundle(platform_.executable), relaunch ? "1" : "0",
                         std::to_string(platform_.pid), log_path().string()},
                        {.new_session = true});
    } catch (const std::exception&) {
        // As above: nothing is installed and the old bundle stays.
    }
}

void InstallerHandoff::_install_debian_package(const fs::path& package, bool relaunch) {
    try {
        // apt-get takes a path with a slash as a file, not a package name.
        const std::string file = fs::absolute(package).string();
        // In the relaunch command sh assigns the words after the script text to $0, $1 and $2:
        // pkexec, the package and our executable. Since they are quoted arguments and not script
        // text, a space in a path does not split it. The exec follows only if the installation
        // succeeds, and stands outside pkexec, so it runs as the user.
        if (platform_.pkexec.empty()) {
            launcher_.start({"xdg-open", file}, {.new_session = true});
        } else if (relaunch) {
            // The new version starts as us, once the package is in.
            launcher_.start(
                {"/bin/sh", "-c", R"("$0" /usr/bin/apt-get install -y "$1" && exec "$2")",
                 platform_.pkexec.string(), file, platform_.executable.string()},
                {.new_session = true});
        } else {
            // Nothing has to follow the installation here, so no shell is needed.
            launcher_.start({platform_.pkexec.string(), "/usr/bin/apt-get", "install", "-y", file},
                            {.new_session = true});
        }
    } catch (const std::exception&) {
        // As above: the old version stays.
    }
}

}  // namespace fotowell::desktop
