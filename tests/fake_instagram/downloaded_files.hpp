#pragma once

// Reading what a download left on disk, for the end-to-end tests.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace fotowell::fake_instagram {

// The names in a folder; none when it does not exist.
inline std::set<std::string> files_in(const std::filesystem::path& folder) {
    std::set<std::string> names;
    if (std::filesystem::is_directory(folder))
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.insert(entry.path().filename().string());
    return names;
}

inline std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace fotowell::fake_instagram
