#pragma once

#include <filesystem>
#include <string>

namespace fotowell::testing {

std::string read_text(const std::filesystem::path& path);
// Creates missing parent folders.
void write_text(const std::filesystem::path& path, const std::string& content);

}  // namespace fotowell::testing
