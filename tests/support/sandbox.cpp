/*
 * Gives each test its own temporary folder and reads a folder tree into a map, so that two trees
 * can be compared with ==.
 */
#include "support/sandbox.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace fotowell::testing {

void Sandbox::SetUp() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "fotowell-test-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    // A failed assertion returns from SetUp with dir_ still empty, the case TearDown checks for.
    ASSERT_NE(made, nullptr) << "cannot create a sandbox folder";
    dir_ = made;
}

void Sandbox::TearDown() {
    std::error_code ignored;
    if (!dir_.empty())
        std::filesystem::remove_all(dir_, ignored);
}

std::map<std::string, std::string> tree(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    // False for a missing root, which would make the iterator throw.
    if (fs::is_directory(root))
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file()) {
                std::ifstream in(entry.path(), std::ios::binary);
                // Relative keys let trees under different roots compare equal.
                files[fs::relative(entry.path(), root).string()] =
                    std::string(std::istreambuf_iterator<char>(in), {});
            }
    return files;
}

}  // namespace fotowell::testing
