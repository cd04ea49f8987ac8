#include "app/session_migration.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "fotowellpro/paths.hpp"

namespace fs = std::filesystem;

namespace fotowell::app {

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// Folders made here hold credentials, so each is readable by the user only.
void create_private_directories(const fs::path& dir) {
    fs::path walk;
    for (const fs::path& part : dir) {
        walk /= part;
        if (::mkdir(walk.c_str(), 0700) != 0 && errno != EEXIST)
            fail("Cannot create", walk);
    }
}

// Closes its descriptor on every way out of the copy.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Copies source to target unless target exists. The bytes go to a temporary
// file first and are linked to the final name in one step, which fails rather
// than replace a file a sign-in wrote meanwhile. Returns false when target
// was there first.
bool copy_without_overwrite(const fs::path& source, const fs::path& target) {
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0)
        fail("Cannot read", source);
    // Session files hold credentials: whatever the old file allowed, the copy
    // stays with its owner.
    const mode_t mode = info.st_mode & (S_IRUSR | S_IWUSR);

    const fs::path temp = target.parent_path() / (".migrating-" + target.filename().string());
    Descriptor in, out;
    in.fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0)
        fail("Cannot read", source);
    ::unlink(temp.c_str());
    out.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (out.fd < 0)
        fail("Cannot write", temp);
    try {
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(in.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                fail("Cannot read", source);
            if (n == 0)
                break;
            for (ssize_t done = 0; done < n;) {
                ssize_t w = ::write(out.fd, buffer + done, static_cast<size_t>(n - done));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w < 0)
                    fail("Cannot write", temp);
                done += w;
            }
        }
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        if (::fchmod(out.fd, mode) != 0 || ::futimens(out.fd, times) != 0)
            fail("Cannot set the times or permissions of", temp);
        const int closing = out.fd;
        out.fd = -1;
        if (::close(closing) != 0)
            fail("Cannot write", temp);
        if (::link(temp.c_str(), target.c_str()) != 0) {
            if (errno == EEXIST) {
                ::unlink(temp.c_str());
                return false;
            }
            fail("Cannot create", target);
        }
        ::unlink(temp.c_str());
        return true;
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
}

}  // namespace

std::optional<fs::path> old_sessions_dir() {
#ifdef _WIN32
    if (const char* local = std::getenv("LOCALAPPDATA"))
        return fs::path(local) / "Arvello";
    return std::nullopt;
#else
    return fotowellpro::home_dir() / ".config" / "arvello";
#endif
}

void migrate_old_sessions(const std::optional<fs::path>& old_dir, const fs::path& new_dir,
                          std::ostream& out) {
    try {
        if (!old_dir || !fs::is_directory(*old_dir) || old_dir->string() == new_dir.string())
            return;
        if (new_dir.empty())
            throw std::runtime_error("the configuration folder is unknown");
        if (!fs::exists(new_dir))
            create_private_directories(new_dir);
        for (const fs::directory_entry& entry : fs::directory_iterator(*old_dir)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("session-", 0) != 0 || !entry.is_regular_file())
                continue;
            const fs::path target = new_dir / name;
            if (fs::exists(fs::symlink_status(target)))
                continue;
            out << "Migrating session file: " << name << std::endl;
            copy_without_overwrite(entry.path(), target);
        }
    } catch (const std::exception& failure) {
        out << "Session migration failed: " << failure.what() << std::endl;
    }
}

}  // namespace fotowell::app
