#include "app/download_dir.hpp"

#include "fotowellpro/paths.hpp"

namespace fs = std::filesystem;

namespace fotowell::app {

fs::path get_default_download_dir(const fs::path& home) {
    std::error_code ec;
    const fs::path documents = home / "Documents";
    if (fs::is_directory(documents, ec))
        return documents / "Fotowell";
    return home / "Fotowell";
}

fs::path get_default_download_dir() {
    return get_default_download_dir(fotowellpro::home_dir());
}

const fs::path DEFAULT_DOWNLOAD_DIR = get_default_download_dir();

}  // namespace fotowell::app
