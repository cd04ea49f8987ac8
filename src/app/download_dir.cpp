#include "app/download_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace fs = std::filesystem;

namespace fotowell::app {

namespace {

fs::path home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return fs::current_path();
}

}  // namespace

fs::path get_default_download_dir(const fs::path& home) {
    std::error_code ec;
    const fs::path documents = home / "Documents";
    if (fs::is_directory(documents, ec))
        return documents / "Fotowell";
    return home / "Fotowell";
}

fs::path get_default_download_dir() {
    return get_default_download_dir(home_dir());
}

const fs::path DEFAULT_DOWNLOAD_DIR = get_default_download_dir();

}  // namespace fotowell::app
