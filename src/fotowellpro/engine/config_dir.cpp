/*
 * Builds the paths of session files from the user's login name and base configuration directory.
 * The current path is put together in steps: _get_config_dir gives the directory and
 * session_filename appends the file name. The legacy path goes its own way through the temporary
 * folder, and needs login_name on every platform. These functions only compute paths and create
 * nothing.
 */
#include "fotowellpro/engine/config_dir.hpp"

#include <cstdlib>
#include <optional>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/paths.hpp"
#include "fotowellpro/text.hpp"

namespace fotowellpro {

std::string login_name() {
    for (const char* variable : {"LOGNAME", "USER", "LNAME", "USERNAME"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return value;
    }
#ifndef _WIN32
    long size_hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no limit, hence the fallback size. The strings in
    // entry point into this buffer, so it must live until pw_name has been copied into the result.
    std::string buffer(size_hint > 0 ? static_cast<std::size_t>(size_hint) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name)
        return found->pw_name;
#endif
    throw Error("The current user's login name is unknown.");
}

std::filesystem::path _get_config_dir() {
    std::optional<std::filesystem::path> base = user_config_base();
#ifdef _WIN32
    if (!base)
        return temp_dir() / (".fotowellpro-" + login_name());
    return *base / "FotowellPro";
#else
    return *base / "fotowellpro";
#endif
}

std::filesystem::path session_filename(const std::filesystem::path& config_dir,
                                       const std::string& username) {
    return config_dir / ("session-" + username);
}

std::filesystem::path get_default_session_filename(const std::string& username) {
    return session_filename(_get_config_dir(), username);
}

namespace {

// The temporary folder as the earlier release found it: the first of TMPDIR,
// TEMP and TMP that names a folder, else /tmp. A stale TMPDIR is passed over.
std::filesystem::path legacy_temp_dir() {
    for (const char* variable : {"TMPDIR", "TEMP", "TMP"}) {
        const char* value = std::getenv(variable);
        // The error_code overload makes an unreadable or missing path count as "not a folder"
        // instead of throwing.
        std::error_code ignored;
        if (value && *value && std::filesystem::is_directory(value, ignored))
            return value;
    }
    return "/tmp";
}

}  // namespace

std::filesystem::path get_legacy_session_filename(const std::string& username) {
    std::string temp = legacy_temp_dir().string();
    // Drops trailing slashes so the join below adds exactly one; the size test keeps a bare "/"
    // from becoming empty.
    while (temp.size() > 1 && temp.back() == '/')
        temp.pop_back();
    return unicode_lower(temp + "/" + ".arvello-" + login_name() + "/" + "session-" + username);
}

}  // namespace fotowellpro
