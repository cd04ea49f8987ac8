/*
 * Checks two predicates that classify a download by the text that came with it. One accepts a
 * Debian package on any of three signs: the announced address, the address the file came from, or
 * its media type. The other looks at an address alone and spots installers for other systems. Both
 * judge the path's ending, ignoring letter case, query, fragment and host.
 */
#include "desktop/installer_kind.hpp"

#include <gtest/gtest.h>

namespace fotowell::testing {
namespace {

using namespace desktop;

// One sign is enough: a redirected file typed application/octet-stream still counts when its final
// address ends in .deb. The media type is matched without its parameters, surrounding spaces or
// letter case.
TEST(InstallerKindTest, TellsADebianPackageByEitherAddressOrByItsMediaType) {
    struct Case {
        const char* announced;
        DownloadedFile file;
        bool package;
    };
    const Case cases[] = {
        {"https://fotowell.app/dl/fotowell_1.2.17_amd64.deb", {"", ""}, true},
        {"https://fotowell.app/dl/FOTOWELL_1.2.17_AMD64.DEB?sig=ab#x", {"", ""}, true},
        {"https://fotowell.app/latest?os=linux",
         {"https://cdn.example/pool/fotowell_1.2.17_amd64.deb?token=1", "application/octet-stream"},
         true},
        {"https://fotowell.app/latest", {"", "application/vnd.debian.binary-package"}, true},
        {"https://fotowell.app/latest", {"", "Application/X-Debian-Package; charset=binary"}, true},
        {"https://fotowell.app/latest", {"", " application/x-deb "}, true},
        {"https://fotowell.app/latest",
         {"https://fotowell.app/latest", "application/octet-stream"},
         false},
        {"https://fotowell.app/dl/FotowellSetup.exe", {"", "application/x-msdownload"}, false},
        {"https://fotowell.app/dl?name=fotowell.deb", {"", ""}, false},
        {"https://fotowell.deb", {"https://fotowell.deb/", ""}, false},
        {"https://fotowell.app/dl/deb", {"", "text/html"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_debian_package(c.announced, c.file), c.package)
            << c.announced << " " << c.file.url << " " << c.file.content_type;
}

// A host such as setup.exe or a query value ending in .exe must not count, since neither is the
// path.
TEST(InstallerKindTest, NamesOtherSystemsInstallersByTheirAddress) {
    EXPECT_TRUE(names_foreign_installer("https://fotowell.app/dl/FotowellSetup.exe"));
    EXPECT_TRUE(names_foreign_installer("https://fotowell.app/dl/Fotowell.DMG?sig=1"));
    EXPECT_TRUE(names_foreign_installer("https://fotowell.app/dl/Fotowell.msi"));
    EXPECT_TRUE(names_foreign_installer("https://fotowell.app/dl/Fotowell.pkg"));
    EXPECT_FALSE(names_foreign_installer("https://fotowell.app/dl/fotowell_1.2.17_amd64.deb"));
    EXPECT_FALSE(names_foreign_installer("https://fotowell.app/latest?file=setup.exe"));
    EXPECT_FALSE(names_foreign_installer("https://setup.exe"));
}

}  // namespace
}  // namespace fotowell::testing
