#pragma once

#include <filesystem>

namespace fotowell::app {

// home/"Documents"/"Fotowell" when home has a Documents folder, else
// home/"Fotowell". Nothing is created here.
std::filesystem::path get_default_download_dir(const std::filesystem::path& home);

}  // namespace fotowell::app
