/*
 * Reads and writes whole files in binary mode, so tests can compare exact bytes; a file that
 * cannot be opened reads as an empty string.
 */
#include "text_files.hpp"

#include <fstream>
#include <sstream>

namespace fotowell::testing {

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_text(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace fotowell::testing
