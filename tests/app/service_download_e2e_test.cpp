#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "api_client.hpp"
#include "fake_instagram.hpp"
#include "service_process.hpp"
#include "support/sandbox.hpp"
#include "text_files.hpp"

namespace fs = std::filesystem;

namespace fotowell::testing {
namespace {

using Json = nlohmann::ordered_json;

// The standalone program driven through its API as the UI drives it, with the
// outside service faked on loopback.
class ServiceDownloadTest : public Sandbox {
  protected:
    void SetUp() override {
        Sandbox::SetUp();
        fs::create_directories(sandbox_dir() / "home");
        port = free_loopback_port();
        process = std::make_unique<ServiceProcess>(
            std::map<std::string, std::string>{
                {"FOTOWELL_PORT", std::to_string(port)},
                {"HOME", (sandbox_dir() / "home").string()},
                {"XDG_CONFIG_HOME", (sandbox_dir() / "xdg").string()},
                {"FOTOWELL_HOST_MAP", instagram.hosts.value()},
                {"FOTOWELL_DISABLE_PAUSE", "1"},
                {"FOTOWELL_REMOTE_CONFIG_URL", ""}},
            sandbox_dir() / "output.txt");
        ASSERT_TRUE(process->wait_ready(port)) << read_text(sandbox_dir() / "output.txt");
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
    }
    void TearDown() override {
        client.reset();
        process.reset();
        Sandbox::TearDown();
    }

    fs::path downloads() const { return sandbox_dir() / "downloads"; }

    std::string start_cats() {
        const Json body{{"target", "#cats"}, {"download_dir", downloads().string()}};
        ApiAnswer answer = api_post(*client, "/api/download", body.dump());
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body["status"], "pending");
        return answer.body["job_id"].get<std::string>();
    }

    Json job(const std::string& id) {
        for (const Json& entry : api_get(*client, "/api/jobs").body)
            if (entry["job_id"] == id)
                return entry;
        return nullptr;
    }

    bool reaches(const std::string& id, const std::string& status) {
        return eventually([&] { return job(id)["status"] == status; }, std::chrono::seconds(20));
    }

    void expect_all_files() const {
        for (const auto& [name, body] : FakeInstagram::expected_files()) {
            SCOPED_TRACE(name);
            const fs::path file = downloads() / "#cats" / name;
            ASSERT_TRUE(fs::exists(file));
            EXPECT_EQ(read_text(file), body);
        }
    }

    FakeInstagram instagram;
    int port = 0;
    std::unique_ptr<ServiceProcess> process;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(ServiceDownloadTest, DownloadRunsToCompletionAndFilesLandOnDisk) {
    const std::string id = start_cats();
    ASSERT_TRUE(reaches(id, "completed")) << job(id).dump(2);
    const Json done = job(id);
    EXPECT_EQ(done["target"], "#cats");
    EXPECT_EQ(done["progress"], (Json{{"done", 3}, {"total", 3}}));
    EXPECT_TRUE(done["logs"].get<std::string>().ends_with("\nDownload completed successfully!\n"));
    expect_all_files();
}

TEST_F(ServiceDownloadTest, CancelledDownloadResumesFromItsResumeFile) {
    // A slow answer keeps the job resolving while the cancel comes in.
    Answer slow = Answer::json(R"({"graphql": {"hashtag": {"name": "cats", "id": "9",
        "media_count": 3}}, "status": "ok"})");
    slow.delay_seconds = 1;
    instagram.service.on("GET", TAG_INFO_PATH, [slow](const RecordedRequest&) { return slow; });

    const std::string id = start_cats();
    ASSERT_TRUE(eventually([&] { return job(id)["status"] == "running"; }));
    EXPECT_EQ(api_post(*client, "/api/jobs/" + id + "/cancel").status, 200);
    ASSERT_TRUE(eventually([&] {
        return job(id)["logs"].get<std::string>().ends_with(
            "\nDownload cancelled: Download cancelled by user.\n");
    })) << job(id).dump(2);
    EXPECT_EQ(instagram.media_requests(), 0u);

    EXPECT_EQ(api_post(*client, "/api/jobs/" + id + "/resume").body, (Json{{"status", "success"}}));
    ASSERT_TRUE(reaches(id, "completed")) << job(id).dump(2);
    const std::string logs = job(id)["logs"];
    const auto resumed = logs.find("\n--- Resuming task ---\n");
    ASSERT_NE(resumed, std::string::npos);
    EXPECT_NE(logs.find("Resuming from ", resumed), std::string::npos) << logs;
    expect_all_files();
    for (const auto& entry : fs::directory_iterator(downloads() / "#cats"))
        EXPECT_FALSE(entry.path().filename().string().starts_with("iterator_")) << entry.path();
}

}  // namespace
}  // namespace fotowell::testing
