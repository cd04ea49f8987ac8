/*
 * Checks which UI folder is chosen for a given executable path. Each layout is built from short
 * text entries under its own root in the sandbox, then ui_dir_for is asked and its answer compared
 * with the expected folder. The executables themselves are never created, so the answer has to
 * come from the path and the folders around it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/static_files.hpp"
#include "support/sandbox.hpp"

namespace fotowell::testing {
namespace {

namespace fs = std::filesystem;

struct Layout {
    const char* name;
    std::vector<std::string> files;  // "dir/" makes a folder, "a -> b" a link to b
    const char* executable;
    const char* expected;
};

void make(const fs::path& root, const std::string& entry) {
    const auto arrow = entry.find(" -> ");
    if (arrow != std::string::npos) {
        const fs::path link = root / entry.substr(0, arrow);
        fs::create_directories(link.parent_path());
        // The arrow is four characters long, hence the offset. The target is made absolute under
        // root; a relative one would be resolved from the link's own folder.
        fs::create_directory_symlink(root / entry.substr(arrow + 4), link);
    } else if (entry.ends_with("/")) {
        fs::create_directories(root / entry);
    } else {
        fs::create_directories((root / entry).parent_path());
        std::ofstream(root / entry) << "<html></html>";
    }
}

class UiDirTest : public Sandbox {};

TEST_F(UiDirTest, FindsTheUiOfTheBuildTreeAndOfAnInstalledPrefix) {
    // A folder qualifies only if index.html in it is a regular page, not a folder. When no
    // candidate qualifies, the expected answer is still the static folder beside the executable,
    // even though it does not exist.
    const Layout layouts[] = {
        {"build tree", {"build/bin/static/index.html"}, "build/bin/fotowell", "build/bin/static"},
        {"build tree linking the sources",
         {"src/static/index.html", "build/bin/static -> src/static"},
         "build/bin/fotowell",
         "build/bin/static"},
        {"installed",
         {"usr/share/fotowell/ui/index.html"},
         "usr/bin/fotowell",
         "usr/share/fotowell/ui"},
        {"installed, another prefix",
         {"opt/fw/share/fotowell/ui/index.html"},
         "opt/fw/bin/fotowellpro",
         "opt/fw/share/fotowell/ui"},
        {"both: the folder beside wins",
         {"usr/bin/static/index.html", "usr/share/fotowell/ui/index.html"},
         "usr/bin/fotowell",
         "usr/bin/static"},
        {"a static folder without the page",
         {"usr/bin/static/", "usr/share/fotowell/ui/index.html"},
         "usr/bin/fotowell",
         "usr/share/fotowell/ui"},
        {"a folder named index.html",
         {"usr/share/fotowell/ui/index.html/"},
         "usr/bin/fotowell",
         "usr/bin/static"},
        {"neither", {"usr/share/fotowell/"}, "usr/bin/fotowell", "usr/bin/static"},
    };
    for (const Layout& layout : layouts) {
        // A separate root keeps one layout's files from satisfying the next.
        const fs::path root = sandbox_dir() / layout.name;
        for (const std::string& entry : layout.files)
            make(root, entry);
        EXPECT_EQ(app::ui_dir_for(root / layout.executable), root / layout.expected) << layout.name;
    }
}

}  // namespace
}  // namespace fotowell::testing
