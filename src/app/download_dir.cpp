/*
 * Picks the default download folder. The error_code overload keeps a failed look-up of Documents
 * from throwing; it counts as no such folder.
 */
#include "app/download_dir.hpp"

namespace fs = std::filesystem;

namespace fotowell::app {

fs::path get_default_download_dir(const fs::path& home) {
    std::error_code ec;
    const fs::path documents = home / "Documents";
    if (fs::is_directory(documents, ec))
        return documents / "Fotowell";
    return home / "Fotowell";
}

}  // namespace fotowell::app
