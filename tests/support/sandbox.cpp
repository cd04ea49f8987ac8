#include "support/sandbox.hpp"

#include <cstdlib>
#include <string>

namespace fotowell::testing {

void Sandbox::SetUp() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "fotowell-test-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    ASSERT_NE(made, nullptr) << "cannot create a sandbox folder";
    dir_ = made;
}

void Sandbox::TearDown() {
    std::error_code ignored;
    if (!dir_.empty())
        std::filesystem::remove_all(dir_, ignored);
}

}  // namespace fotowell::testing
