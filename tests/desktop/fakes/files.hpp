#pragma once
// Whole-file reads and writes for fixtures.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fotowell::testing {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates missing folders; executable gives the owner rwx only.
inline void write_file(const std::filesystem::path& path, const std::string& text,
                       bool executable = false) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    if (executable)
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace fotowell::testing
