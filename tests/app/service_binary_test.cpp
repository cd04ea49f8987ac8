/*
 * Starts the standalone program as a child process and talks to it over HTTP on a free loopback
 * port, checking cache headers, refusals, settings and file access. The environment given at the
 * start places its home and configuration in the sandbox, so the tests can read the files it
 * writes and plant files for it to serve. Its output goes to output.txt, which is also printed
 * when the start fails. The last test starts no process and calls the folder lookup directly.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "api_client.hpp"
#include "app/download_dir.hpp"
#include "service_process.hpp"
#include "support/sandbox.hpp"
#include "text_files.hpp"

namespace fs = std::filesystem;

namespace fotowell::testing {
namespace {

using Json = nlohmann::ordered_json;

// The standalone program, started as a user would, with its home and
// configuration in the sandbox.
class ServiceBinaryTest : public Sandbox {
  protected:
    // The base class comes first because the paths below are built from sandbox_dir(). If the
    // program doesn't become ready, the fatal assertion ends SetUp and the test body is skipped,
    // so no test runs with a null client.
    void SetUp() override {
        Sandbox::SetUp();
        home = sandbox_dir() / "home";
        config = sandbox_dir() / "xdg";
        fs::create_directories(home);
        port = free_loopback_port();
        process = std::make_unique<ServiceProcess>(
            std::map<std::string, std::string>{{"FOTOWELL_PORT", std::to_string(port)},
                                               {"HOME", home.string()},
                                               {"XDG_CONFIG_HOME", config.string()}},
            sandbox_dir() / "output.txt");
        ASSERT_TRUE(process->wait_ready(port)) << read_text(sandbox_dir() / "output.txt");
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
    }
    // The sandbox goes last because the program keeps its output and settings there, and the
    // client is dropped before the server it talks to.
    void TearDown() override {
        client.reset();
        process.reset();
        Sandbox::TearDown();
    }

    fs::path home, config;
    int port = 0;
    std::unique_ptr<ServiceProcess> process;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(ServiceBinaryTest, ServesTheUiWithoutCacheAndTheApiWithCache) {
    // "/staticfoo" begins like "/static" but isn't inside it, so it must be a 404. Even that
    // answer has to carry the no-cache header.
    for (const char* path : {"/", "/static/index.html", "/staticfoo"}) {
        auto res = client->Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, std::string(path) == "/staticfoo" ? 404 : 200) << path;
        EXPECT_EQ(res->get_header_value("Cache-Control"),
                  "no-store, no-cache, must-revalidate, max-age=0")
            << path;
    }
    auto jobs = client->Get("/api/jobs");
    ASSERT_TRUE(jobs);
    EXPECT_EQ(jobs->status, 200);
    EXPECT_EQ(jobs->body, "[]");
    EXPECT_FALSE(jobs->has_header("Cache-Control"));
    EXPECT_FALSE(jobs->has_header("Pragma"));

    // The log line follows the answer.
    const fs::path output = sandbox_dir() / "output.txt";
    EXPECT_TRUE(eventually([&] {
        return read_text(output).find("\"GET /api/jobs HTTP/1.1\" 200") != std::string::npos;
    })) << read_text(output);
    // The program also prints the address it serves, which must show the port it was given.
    EXPECT_NE(read_text(output).find("http://127.0.0.1:" + std::to_string(port) + "/"),
              std::string::npos);
}

TEST_F(ServiceBinaryTest, RefusesForeignHostsAndOriginsButNotItsOwnPage) {
    const std::string own = "http://127.0.0.1:" + std::to_string(port);
    auto rebound =
        client->Get("/api/settings", {{"Host", "attacker.example:" + std::to_string(port)}});
    EXPECT_EQ(rebound->status, 403);
    auto cross_site = client->Post("/api/settings", {{"Origin", "http://attacker.example"}},
                                   R"({"custom_dir": "/evil"})", "application/json");
    EXPECT_EQ(cross_site->status, 403);
    EXPECT_EQ(cross_site->body, R"({"detail":"Forbidden"})");
    // This Origin is the service's own address, which is what a browser sends when the UI page
    // posts.
    auto from_ui = client->Post("/api/settings", {{"Origin", own}}, R"({"custom_dir": "/mine"})",
                                "application/json");
    EXPECT_EQ(from_ui->status, 200);
    // Reading the value back shows that the accepted request took effect and wasn't merely
    // answered with 200.
    EXPECT_EQ(api_get(*client, "/api/settings").body["custom_dir"], "/mine");
}

TEST_F(ServiceBinaryTest, JobsSettingsAndFilesThroughTheApi) {
    // With GET, "clear" is taken as a job id, hence "Job not found". Clearing the list takes a
    // POST.
    EXPECT_EQ(api_get(*client, "/api/jobs/clear").body, Json({{"detail", "Job not found"}}));
    // The body names a user but no target.
    EXPECT_EQ(api_post(*client, "/api/download", R"({"username": "x"})").status, 422);

    // Each request sends one key, and the second must not drop the first: the file ends up with
    // both, in the order they were set.
    api_post(*client, "/api/settings", R"({"active_username": "bob"})");
    api_post(*client, "/api/settings", R"({"custom_dir": "/d"})");
    EXPECT_EQ(read_text(config / "fotowellpro" / "fotowell_config.json"),
              "{\n    \"active_username\": \"bob\",\n    \"custom_dir\": \"/d\"\n}");

    // No Documents folder in this home: downloads go to home/Fotowell.
    const fs::path downloads = home / "Fotowell";
    fs::create_directories(downloads / "natgeo");
    std::ofstream(downloads / "natgeo" / "a.txt") << "caption";
    std::ofstream(home / "private.txt") << "private";
    // Listed paths are relative to the download folder, which is the form that download-file takes
    // back below.
    EXPECT_EQ(api_get(*client, "/api/files").body[0]["children"][0]["path"], "natgeo/a.txt");
    auto file = client->Get("/api/download-file?path=natgeo%2Fa.txt");
    EXPECT_EQ(file->body, "caption");
    // "%2F" decodes to a slash, so the path is "../private.txt". That file does exist one level
    // above the downloads, so the 403 can't be due to a missing file.
    auto climbing = client->Get("/api/download-file?path=..%2Fprivate.txt");
    EXPECT_EQ(climbing->status, 403);
}

class DefaultDownloadDirTest : public Sandbox {};

TEST_F(DefaultDownloadDirTest, DocumentsFolderWhenThereIsOne) {
    EXPECT_EQ(app::get_default_download_dir(sandbox_dir()), sandbox_dir() / "Fotowell");
    fs::create_directory(sandbox_dir() / "Documents");
    // Asked again after the folder appears, the function must look at the disk anew and not repeat
    // its first answer.
    EXPECT_EQ(app::get_default_download_dir(sandbox_dir()),
              sandbox_dir() / "Documents" / "Fotowell");
}

}  // namespace
}  // namespace fotowell::testing
