#pragma once

#include <filesystem>

namespace fotowell::app {

// home/"Documents"/"Fotowell" when home has a Documents folder, else
// home/"Fotowell". Nothing is created here.
std::filesystem::path get_default_download_dir(const std::filesystem::path& home);
std::filesystem::path get_default_download_dir();

// Computed once when the program starts; read-only afterwards.
extern const std::filesystem::path DEFAULT_DOWNLOAD_DIR;

}  // namespace fotowell::app
