// The service program downloads a profile and a hashtag from the fake
// program, anonymously and with a session made from the fake's session id.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "fake_instagram/child_process.hpp"
#include "fake_instagram/service_under_test.hpp"
#include "support/sandbox.hpp"

namespace fotowell::fake_instagram {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The 14 posts of `fake-instagram --posts 14`, oldest first: their file
// stems and kinds (every 7th a carousel, every other 5th a video).
const std::vector<std::pair<std::string, PostKind>> FOURTEEN_POSTS = {
    {"2023-11-14_23-13-20_UTC", PostKind::picture},
    {"2023-11-15_00-13-20_UTC", PostKind::picture},
    {"2023-11-15_01-13-20_UTC", PostKind::picture},
    {"2023-11-15_02-13-20_UTC", PostKind::picture},
    {"2023-11-15_03-13-20_UTC", PostKind::video},
    {"2023-11-15_04-13-20_UTC", PostKind::picture},
    {"2023-11-15_05-13-20_UTC", PostKind::carousel},
    {"2023-11-15_06-13-20_UTC", PostKind::picture},
    {"2023-11-15_07-13-20_UTC", PostKind::picture},
    {"2023-11-15_08-13-20_UTC", PostKind::video},
    {"2023-11-15_09-13-20_UTC", PostKind::picture},
    {"2023-11-15_10-13-20_UTC", PostKind::picture},
    {"2023-11-15_11-13-20_UTC", PostKind::picture},
    {"2023-11-15_12-13-20_UTC", PostKind::carousel},
};

std::set<std::string> expected_files() {
    std::set<std::string> files;
    for (const auto& [stem, kind] : FOURTEEN_POSTS) {
        files.insert(stem + ".txt");
        if (kind == PostKind::carousel) {
            for (const char* slide : {"_1.jpg", "_2.jpg", "_2.mp4", "_3.jpg"})
                files.insert(stem + slide);
            continue;
        }
        files.insert(stem + ".jpg");
        if (kind == PostKind::video)
            files.insert(stem + ".mp4");
    }
    return files;
}

std::set<std::string> files_in(const fs::path& folder) {
    std::set<std::string> names;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
    return names;
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FakeInstagramDownloadTest : public testing::Sandbox {
  protected:
    void SetUp() override {
        Sandbox::SetUp();
        fake_ = std::make_unique<ChildProcess>(built_program("fake-instagram"),
                                               std::vector<std::string>{"--posts", "14"},
                                               std::map<std::string, std::string>{});
        const auto port_line = fake_->read_line(10s);
        ASSERT_TRUE(port_line && port_line->starts_with("PORT ")) << port_line.value_or("");
        const auto map_line = fake_->read_line(1s);
        ASSERT_TRUE(map_line && map_line->starts_with("HOST_MAP ")) << map_line.value_or("");
        service_ = std::make_unique<ServiceUnderTest>(map_line->substr(9), sandbox_dir() / "home",
                                                      sandbox_dir() / "service.log");
    }

    // Runs a download job to its end and gives its record.
    Json download(Json request) {
        request["download_dir"] = (sandbox_dir() / "downloads").string();
        return service_->wait_for_job(service_->start_download(request), 120s);
    }

    void expect_full_tree(const std::string& folder, const std::string& feed) {
        const fs::path root = sandbox_dir() / "downloads" / folder;
        EXPECT_EQ(files_in(root), expected_files());
        // Each file holds what its own address served.
        EXPECT_NE(read_file(root / "2023-11-15_03-13-20_UTC.mp4").find("/fake/" + feed + "/5.mp4"),
                  std::string::npos);
        EXPECT_NE(read_file(root / "2023-11-15_03-13-20_UTC.jpg").find("/fake/" + feed + "/5.jpg"),
                  std::string::npos);
        const std::string slide = read_file(root / "2023-11-15_12-13-20_UTC_3.jpg");
        EXPECT_TRUE(slide.starts_with("\xFF\xD8\xFF"));
        EXPECT_NE(slide.find("/fake/" + feed + "/14_3.jpg"), std::string::npos);
        EXPECT_EQ(read_file(root / "2023-11-15_12-13-20_UTC.txt"), "Fake post 14 #" + feed + "\n");
    }

    std::unique_ptr<ChildProcess> fake_;
    std::unique_ptr<ServiceUnderTest> service_;
};

TEST_F(FakeInstagramDownloadTest, AnonymousJobsSaveEveryPostOfProfileAndHashtag) {
    const Json profile_job = download(Json{{"target", "fake_user"}});
    EXPECT_EQ(profile_job["status"], "completed") << profile_job.dump(1);
    expect_full_tree("fake_user", "fake_user");

    const Json hashtag_job = download(Json{{"target", "#cats"}});
    EXPECT_EQ(hashtag_job["status"], "completed") << hashtag_job.dump(1);
    expect_full_tree("#cats", "cats");
}

TEST_F(FakeInstagramDownloadTest, SessionFromTheFakeIdDownloadsLoggedIn) {
    auto [refused, wrong] = service_->post("/api/auth", Json{{"sessionid", "not-the-fake-id"}});
    EXPECT_EQ(refused, 400) << wrong.dump();

    auto [status, answer] = service_->post("/api/auth", Json{{"sessionid", FAKE_SESSION_ID}});
    ASSERT_EQ(status, 200) << answer.dump();
    EXPECT_EQ(answer["username"], "fake_user");
    auto [checked, session] = service_->get("/api/session-status/fake_user");
    EXPECT_EQ(checked, 200);
    EXPECT_EQ(session["authenticated"], true) << session.dump();

    const Json job = download(Json{{"target", "fake_user"}, {"username", "fake_user"}});
    EXPECT_EQ(job["status"], "completed") << job.dump(1);
    EXPECT_NE(job.value("logs", "").find("Loaded session from file successfully."),
              std::string::npos);
    expect_full_tree("fake_user", "fake_user");
}

}  // namespace
}  // namespace fotowell::fake_instagram
