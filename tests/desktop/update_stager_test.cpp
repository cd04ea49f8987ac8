/*
 * Drives UpdateStager against a local HTTP server: an installer is downloaded, checked against a
 * SHA-256 digest and put at a fixed path, and installing it then closes the windows and asks for a
 * relaunch. The fixture's routes serve the same bytes under different paths, content types and
 * redirects, so a test picks its case by address. Results come back as JSON records, while
 * staged_installer(), the file on disk and the windows_closed counter show what state a call left
 * behind. No installer is ever run here; the relaunch is only a flag that the tests read.
 */
#include "desktop/update_stager.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop/fakes/files.hpp"
#include "desktop/fakes/local_server.hpp"
#include "support/sandbox.hpp"

namespace fotowell::testing {
namespace {

using namespace desktop;

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// The digest below covers exactly these bytes, the final newline included, so a change to the text
// needs a new digest.
constexpr const char* INSTALLER = "fotowell installer 1.2.17\n";
constexpr const char* INSTALLER_SHA256 =
    "e7c33edb1471a0c46d1f4a236d48bec5a00e2311c0926caff4445fe9815268ed";

class UpdateStagerTest : public fotowell::testing::Sandbox {
  protected:
    void SetUp() override {
        Sandbox::SetUp();
        server.server.Get("/installer", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(INSTALLER, "application/octet-stream");
        });
        server.server.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/installer");
        });
        server.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("no such file", "text/plain");
        });
        // Redirects to a host name that only a HostMap entry leads back to this server.
        server.server.Get("/elsewhere", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("https://downloads.example/installer");
        });
        // The bytes are the same whatever the type, so only the address and the announced content
        // type tell these routes apart.
        const auto serve = [](const char* type) {
            return [type](const httplib::Request&, httplib::Response& res) {
                res.set_content(INSTALLER, type);
            };
        };
        server.server.Get("/pool/fotowell_1.2.17_amd64.deb", serve("application/octet-stream"));
        // Only the content type marks this one as a Debian package. /latest-exe has no such mark,
        // and /latest-deb shows its .deb name only after the redirect.
        server.server.Get("/latest", serve("application/vnd.debian.binary-package"));
        server.server.Get("/latest-exe", serve("application/octet-stream"));
        server.server.Get("/latest-deb", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/pool/fotowell_1.2.17_amd64.deb");
        });
        // Name and content type contradict each other on purpose: the Linux test expects the .exe
        // name to decide.
        server.server.Get("/FotowellSetup.exe", serve("application/vnd.debian.binary-package"));
        server.start();
        stager = std::make_unique<UpdateStager>(
            downloader, [this] { ++windows_closed; },
            UpdateStager::Options{sandbox_dir(), "FotowellUpdate.exe",
                                  InstallerKind::windows_program});
    }

    fs::path target() const { return sandbox_dir() / "FotowellUpdate.exe"; }

    testing::LocalServer server;
    CurlUpdateDownloader downloader;
    int windows_closed = 0;
    // Declared last and so destroyed first, before the counter that its callback increments.
    std::unique_ptr<UpdateStager> stager;
};

TEST_F(UpdateStagerTest, StagesAVerifiedDownloadWhateverTheDigestsCaseAndPadding) {
    std::string upper = INSTALLER_SHA256;
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    const std::string digests[] = {INSTALLER_SHA256, upper,
                                   "  " + std::string(INSTALLER_SHA256) + "\n\t"};
    // The same stager runs all three rounds, so the second and third also replace a file that is
    // already staged.
    for (const auto& digest : digests) {
        EXPECT_EQ(stager->download_update(server.url("/installer"), digest).dump(),
                  R"({"ok":true,"staged":true})")
            << digest;
        EXPECT_EQ(stager->staged_installer(), target());
        EXPECT_EQ(read_file(target()), INSTALLER);
    }
    // Staging alone must neither close a window nor ask for a relaunch; that is left to
    // install_staged_update.
    EXPECT_FALSE(stager->relaunch_after_update());
    EXPECT_EQ(windows_closed, 0);
}

TEST_F(UpdateStagerTest, FollowsRedirects) {
    EXPECT_EQ(stager->download_update(server.url("/moved"), INSTALLER_SHA256)["ok"], true);
    EXPECT_EQ(read_file(target()), INSTALLER);
}

TEST_F(UpdateStagerTest, DiscardsDownloadsThatDoNotVerify) {
    // Among these are blanks, a full-length digest of other content and the first eight characters
    // of the right one, so neither a blank digest nor a matching prefix may pass.
    const char* digests[] = {
        "", "   ", "a3ead5eedad5df82318c51685dbc1c147a36d1ff8584fc82de6b08d0bf63a795", "e7c33edb"};
    for (const char* digest : digests) {
        // Comparing the dumped text pins the order of the keys as well: "ok" comes before "error",
        // which a plain nlohmann::json would sort the other way round.
        EXPECT_EQ(stager->download_update(server.url("/installer"), digest).dump(),
                  R"({"ok":false,"error":"Update failed verification and was discarded."})")
            << digest;
        EXPECT_FALSE(stager->staged_installer());
        EXPECT_FALSE(fs::exists(target()));
    }
}

TEST_F(UpdateStagerTest, EmptyAddressDownloadsNothing) {
    EXPECT_EQ(stager->download_update("", INSTALLER_SHA256).dump(),
              R"({"ok":false,"error":"No installer URL configured."})");
    // The refusal has to come before any request is made, so the server must have seen none.
    EXPECT_TRUE(server.paths().empty());
}

TEST_F(UpdateStagerTest, AFailingSecondDownloadLeavesNothingStaged) {
    ASSERT_EQ(stager->download_update(server.url("/installer"), INSTALLER_SHA256)["ok"], true);

    // The first installer was verified and staged, yet the failed second download must remove it
    // both from the stager and from disk. Otherwise install_staged_update could still go ahead
    // with the older file.
    auto failed = stager->download_update(server.url("/missing"), INSTALLER_SHA256);
    EXPECT_EQ(failed["ok"], false);
    EXPECT_NE(failed["error"].get<std::string>().find("404"), std::string::npos) << failed;
    EXPECT_FALSE(stager->staged_installer());
    EXPECT_FALSE(fs::exists(target()));
    EXPECT_EQ(stager->install_staged_update().dump(),
              R"({"ok":false,"error":"No update has been downloaded yet."})");
    EXPECT_EQ(windows_closed, 0);
}

TEST_F(UpdateStagerTest, UnreachableServerIsAFailureRecord) {
    // Stopped before the download, so the address is well formed but nothing answers there. Only
    // the presence of an error text is checked, not its wording.
    server.stop();
    auto failed = stager->download_update(server.url("/installer"), INSTALLER_SHA256);
    EXPECT_EQ(failed["ok"], false);
    EXPECT_FALSE(failed["error"].get<std::string>().empty());
    EXPECT_FALSE(stager->staged_installer());
}

TEST_F(UpdateStagerTest, ReplacesAnEarlierFileWithoutWritingThroughALink) {
    // Someone left a link at the predictable path, pointing at a file of ours.
    fs::path victim = sandbox_dir() / "victim.txt";
    std::ofstream(victim) << "keep me";
    // Opening the target for writing would follow this link and overwrite the victim. The link
    // itself has to be replaced, which leaves the victim's text alone and a regular file at the
    // target.
    fs::create_symlink(victim, target());

    ASSERT_EQ(stager->download_update(server.url("/installer"), INSTALLER_SHA256)["ok"], true);
    EXPECT_EQ(read_file(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(target()));
    EXPECT_EQ(read_file(target()), INSTALLER);
}

TEST_F(UpdateStagerTest, InstallingCloseTheWindowsAndAsksForARelaunch) {
    ASSERT_EQ(stager->download_update(server.url("/installer"), INSTALLER_SHA256)["ok"], true);
    EXPECT_EQ(stager->install_staged_update().dump(), R"({"ok":true})");
    EXPECT_EQ(windows_closed, 1);
    EXPECT_TRUE(stager->relaunch_after_update());
}

TEST_F(UpdateStagerTest, ApplyUpdateStopsAtAFailedDownload) {
    // apply_update downloads and installs in one call. The failed verification must end it before
    // the callback runs, and the same stager must still succeed with the right digest afterwards.
    EXPECT_EQ(stager->apply_update(server.url("/installer"), "").dump(),
              R"({"ok":false,"error":"Update failed verification and was discarded."})");
    EXPECT_EQ(windows_closed, 0);
    EXPECT_FALSE(stager->relaunch_after_update());

    EXPECT_EQ(stager->apply_update(server.url("/installer"), INSTALLER_SHA256).dump(),
              R"({"ok":true})");
    EXPECT_EQ(windows_closed, 1);
    EXPECT_TRUE(stager->relaunch_after_update());
    EXPECT_EQ(stager->staged_installer(), target());
}

TEST_F(UpdateStagerTest, RedirectsToAMappedHostReachItsStandIn) {
    // Maps the outside host name to the local server's base address.
    CurlUpdateDownloader mapped(fotowellpro::HostMap::parse("downloads.example=" + server.url("")));
    UpdateStager mapped_stager(
        mapped, [this] { ++windows_closed; },
        UpdateStager::Options{sandbox_dir(), "FotowellUpdate.exe", InstallerKind::windows_program});
    auto result =
        mapped_stager.download_update("https://downloads.example/elsewhere", INSTALLER_SHA256);
    EXPECT_EQ(result.dump(), R"({"ok":true,"staged":true})");
    // The server answered /elsewhere with a redirect to the outside host, so the second request
    // could arrive here only because the map applies to redirect targets as well as to the first
    // address.
    EXPECT_EQ(server.paths(), (std::vector<std::string>{"/elsewhere", "/installer"}));
}

// On Linux only a Debian package is staged: a Windows installer announced for
// every other system is never run there.
TEST_F(UpdateStagerTest, OnLinuxStagesOnlyWhatSaysItIsADebianPackage) {
    UpdateStager linux_stager(
        downloader, [this] { ++windows_closed; },
        UpdateStager::Options{sandbox_dir(), "FotowellUpdate.deb", InstallerKind::debian_package});
    const fs::path deb = sandbox_dir() / "FotowellUpdate.deb";

    // Three ways to be recognised: by the name in the address, by the content type, and by the
    // name reached after a redirect.
    for (const char* path : {"/pool/fotowell_1.2.17_amd64.deb", "/latest", "/latest-deb"}) {
        EXPECT_EQ(linux_stager.download_update(server.url(path), INSTALLER_SHA256).dump(),
                  R"({"ok":true,"staged":true})")
            << path;
        EXPECT_EQ(linux_stager.staged_installer(), deb) << path;
    }

    const std::string refused =
        R"({"ok":false,"error":"This update is not a package for this system: download it from the website.","manual":true})";
    // A package from the loop above is still staged at this point, so the refusal must also clear
    // that one away.
    EXPECT_EQ(linux_stager.download_update(server.url("/latest-exe"), INSTALLER_SHA256).dump(),
              refused);
    EXPECT_FALSE(linux_stager.staged_installer());
    EXPECT_FALSE(fs::exists(deb));

    // Taken before the call so that an unchanged count proves the .exe address was refused without
    // being fetched, although its route would have announced a Debian package.
    const auto requests = server.paths().size();
    EXPECT_EQ(linux_stager.apply_update(server.url("/FotowellSetup.exe"), INSTALLER_SHA256).dump(),
              refused);
    EXPECT_EQ(server.paths().size(), requests) << "fetched another system's installer";
    EXPECT_EQ(windows_closed, 0);
    EXPECT_FALSE(linux_stager.staged_installer());
}

}  // namespace
}  // namespace fotowell::testing
