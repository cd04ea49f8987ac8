/*
 * Drives DesktopApi::invoke with operation names and JSON argument text and compares the JSON text
 * that comes back. The fixture joins the API to a real UpdateStager, a downloader that fails on
 * each call and a FakeToolkit, so a call runs from argument checking through staging to its answer
 * without network or windows. Addresses that were opened and downloads that were tried are
 * recorded, which shows which calls got past the argument checks. The last test exercises
 * close_all_windows alone.
 */
#include "desktop/desktop_api.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "desktop/fakes/fake_toolkit.hpp"
#include "support/sandbox.hpp"

namespace fotowell::testing {
namespace {

using namespace desktop;

class NoDownloads : public UpdateDownloader {
  public:
    // Records the address before throwing, so attempts can be counted although none succeeds. The
    // message must stay equal to the error text in the expected answers.
    DownloadedFile download(const std::string& url, const std::filesystem::path&) override {
        urls.push_back(url);
        throw std::runtime_error("Download failed: Could not resolve host: updates.example");
    }
    std::vector<std::string> urls;
};

class DesktopApiTest : public fotowell::testing::Sandbox {
  protected:
    void SetUp() override {
        Sandbox::SetUp();
        // The stager has to exist before the API, which is handed *stager below.
        stager = std::make_unique<UpdateStager>(
            downloader, [this] { close_all_windows(toolkit); },
            UpdateStager::Options{sandbox_dir(), "FotowellUpdate.exe",
                                  InstallerKind::windows_program});
        api = std::make_unique<DesktopApi>(
            [this](const std::string& url) {
                // Throws before the address is recorded, so opened lists successful hand-offs
                // only.
                if (url == "unopenable:")
                    throw std::runtime_error("xdg-open: not found");
                opened.push_back(url);
            },
            [this] {
                // Read at call time through the captured this, so a test can switch the login to
                // failing after SetUp.
                if (login_fails)
                    throw WindowError("cannot open a window now");
                return std::string("s3cr3t");
            },
            *stager);
    }

    // Declaration order matters: members are destroyed in reverse, so api goes before stager, and
    // stager before the downloader and toolkit it was built on.
    testing::FakeToolkit toolkit;
    NoDownloads downloader;
    std::unique_ptr<UpdateStager> stager;
    std::unique_ptr<DesktopApi> api;
    std::vector<std::string> opened;
    bool login_fails = false;
};

TEST_F(DesktopApiTest, AnswersEveryCallWithAResultRecordAndNeverAnError) {
    struct Case {
        const char* operation;
        const char* args;
        const char* answer;
    };
    // The rows run in order against one API object. The "No update has been downloaded yet." row
    // holds because the download rows before it all failed.
    const Case cases[] = {
        {"open_external", R"(["https://fotowell.app/help"])", R"({"ok":true})"},
        {"open_external", R"(["unopenable:"])", R"({"ok":false,"error":"xdg-open: not found"})"},
        {"open_external", R"([])",
         R"({"ok":false,"error":"open_external takes 1 argument, 0 given"})"},
        {"open_external", R"([42])",
         R"({"ok":false,"error":"open_external: argument 1 must be text"})"},
        {"login_instagram", R"([])", R"({"sessionid":"s3cr3t"})"},
        {"login_instagram", R"(["extra"])", R"({"sessionid":""})"},
        {"download_update", R"([""])", R"({"ok":false,"error":"No installer URL configured."})"},
        {"download_update", R"(["https://updates.example/f.exe", "ab12"])",
         R"({"ok":false,"error":"Download failed: Could not resolve host: updates.example"})"},
        {"download_update", R"([])",
         R"({"ok":false,"error":"download_update takes 1 to 2 arguments, 0 given"})"},
        {"apply_update", R"(["https://updates.example/f.exe"])",
         R"({"ok":false,"error":"Download failed: Could not resolve host: updates.example"})"},
        {"install_staged_update", R"([])",
         R"({"ok":false,"error":"No update has been downloaded yet."})"},
        {"delete_everything", R"([])",
         R"({"ok":false,"error":"Unknown operation: delete_everything"})"},
        {"open_external", R"(not json)", nullptr},
    };
    for (const auto& c : cases) {
        std::string answer = api->invoke(c.operation, c.args);
        if (c.answer) {
            EXPECT_EQ(answer, c.answer) << c.operation << " " << c.args;
        } else {
            // A null answer marks a row whose error wording is not pinned, so only the shape of
            // the record is checked.
            auto parsed = nlohmann::json::parse(answer);
            EXPECT_EQ(parsed["ok"], false) << answer;
            EXPECT_TRUE(parsed["error"].is_string()) << answer;
        }
    }
    EXPECT_EQ(opened, std::vector<std::string>{"https://fotowell.app/help"});
    // Two entries, one from download_update and one from apply_update. The empty address and the
    // empty argument list were turned down before reaching the downloader.
    EXPECT_EQ(downloader.urls, (std::vector<std::string>{"https://updates.example/f.exe",
                                                         "https://updates.example/f.exe"}));

    // A WindowError from the login gives the same empty session id as the call with a surplus
    // argument.
    login_fails = true;
    EXPECT_EQ(api->invoke("login_instagram", "[]"), R"({"sessionid":""})");
}

TEST_F(DesktopApiTest, FailedApplyLeavesTheWindowsOpen) {
    toolkit.create_window({});
    toolkit.create_window({});
    EXPECT_EQ(api->invoke("apply_update", R"(["https://updates.example/f.exe", "ab12"])"),
              R"({"ok":false,"error":"Download failed: Could not resolve host: updates.example"})");
    // The close-windows callback given to the stager must not run when the download fails; if it
    // did, the count would fall from 2 to 0.
    EXPECT_EQ(toolkit.windows().size(), 2u);
}

TEST(CloseAllWindows, ClosesEveryWindowEvenWhenOneRefuses) {
    // FakeToolkit numbers windows from 1, so the first of the three refuses and the other two show
    // that the loop carries on past the exception. The refused id never reaches the base method,
    // which is why the log holds just 2 and 3.
    struct Refusing : testing::FakeToolkit {
        void close_window(WindowId id) override {
            if (id == 1)
                throw WindowError("busy");
            FakeToolkit::close_window(id);
        }
    } toolkit;
    for (int i = 0; i < 3; ++i)
        toolkit.create_window({});
    close_all_windows(toolkit);
    EXPECT_EQ(toolkit.closed_by_program, (std::vector<WindowId>{2, 3}));
}

}  // namespace
}  // namespace fotowell::testing
