// The service program downloads a profile and a hashtag from the fake
// program, anonymously and with a session made from the fake's session id.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>

#include "fake_instagram/child_process.hpp"
#include "fake_instagram/fake_program.hpp"
#include "fake_instagram/fourteen_post_tree.hpp"
#include "fake_instagram/service_program.hpp"
#include "support/sandbox.hpp"

namespace fotowell::fake_instagram {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Fixture that runs two child programs for each test, the fake and a service whose host map points
// at it. SetUp() builds them in that order, download() drives one job to its end, and
// expect_full_tree() compares the folder left on disk. Paths lie under sandbox_dir(), so tests
// share no files.
class FakeInstagramDownloadTest : public testing::Sandbox {
  protected:
    void SetUp() override {
        // The sandbox comes first because start_service() builds its paths from sandbox_dir(), and
        // the fake comes before the service because the service needs host_map().
        Sandbox::SetUp();
        fake_ = std::make_unique<FakeProgram>(fake_arguments());
        start_service();
    }

    // Called from SetUp() and not from a constructor, so the override of a derived fixture takes
    // effect.
    virtual std::vector<std::string> fake_arguments() const { return {"--posts", "14"}; }

    // Also used to start a second service after a kill. It gets the same home and log path, so it
    // meets the state the first one left.
    void start_service() {
        service_ = std::make_unique<ServiceProgram>(fake_->host_map(), sandbox_dir() / "home",
                                                    sandbox_dir() / "service.log");
    }

    // Runs a download job to its end and gives its record.
    Json download(Json request) {
        request["download_dir"] = (sandbox_dir() / "downloads").string();
        return service_->wait_for_job(service_->start_download(request), 120s);
    }

    // The folder and the feed are separate because they differ for a hashtag: "#cats" on disk, but
    // "cats" in media paths and captions.
    void expect_full_tree(const std::string& folder, const std::string& feed) {
        const fs::path root = sandbox_dir() / "downloads" / folder;
        // Compares whole sets of names, so an extra file, such as a leftover ".temp", fails as
        // surely as a missing one.
        EXPECT_EQ(files_in(root), expected_files());
        // Each file holds what its own address served.
        EXPECT_NE(read_file(root / "2023-11-15_03-13-20_UTC.mp4").find("/fake/" + feed + "/5.mp4"),
                  std::string::npos);
        EXPECT_NE(read_file(root / "2023-11-15_03-13-20_UTC.jpg").find("/fake/" + feed + "/5.jpg"),
                  std::string::npos);
        // Slide 3 of post 14. The times in the names follow the post number: post 5 lies 5 hours
        // and post 14 lies 14 hours after 2023-11-14 22:13:20.
        const std::string slide = read_file(root / "2023-11-15_12-13-20_UTC_3.jpg");
        // Every JPEG starts with these three bytes.
        EXPECT_TRUE(slide.starts_with("\xFF\xD8\xFF"));
        EXPECT_NE(slide.find("/fake/" + feed + "/14_3.jpg"), std::string::npos);
        EXPECT_EQ(read_file(root / "2023-11-15_12-13-20_UTC.txt"), "Fake post 14 #" + feed + "\n");
    }

    std::unique_ptr<FakeProgram> fake_;
    std::unique_ptr<ServiceProgram> service_;
};

// A fake whose every media answer takes a while, so a job can be caught midway.
class SlowFakeDownloadTest : public FakeInstagramDownloadTest {
  protected:
    // A 400 ms wait for each media answer spans about twenty of the 20 ms polls in the kill test,
    // so the poll sees the job while files are still to come.
    std::vector<std::string> fake_arguments() const override {
        return {"--posts", "14", "--delay-ms", "400"};
    }
};

TEST_F(FakeInstagramDownloadTest, AnonymousJobsSaveEveryPostOfProfileAndHashtag) {
    // The picture job below writes to the same fake_user folder, so the tree is compared before
    // that job starts.
    const Json profile_job = download(Json{{"target", "fake_user"}});
    EXPECT_EQ(profile_job["status"], "completed") << profile_job.dump(1);
    expect_full_tree("fake_user", "fake_user");

    // Named by the media host's Last-Modified date.
    const Json picture_job = download(Json{{"target", "fake_user"}, {"only_profile_pic", true}});
    EXPECT_EQ(picture_job["status"], "completed") << picture_job.dump(1);
    const fs::path picture =
        sandbox_dir() / "downloads" / "fake_user" / "2023-11-14_22-13-20_UTC_profile_pic.jpg";
    EXPECT_NE(read_file(picture).find("/fake/fake_user/profile_pic_hd.jpg"), std::string::npos);

    const Json hashtag_job = download(Json{{"target", "#cats"}});
    EXPECT_EQ(hashtag_job["status"], "completed") << hashtag_job.dump(1);
    expect_full_tree("#cats", "cats");
}

TEST_F(FakeInstagramDownloadTest, SessionFromTheFakeIdDownloadsLoggedIn) {
    auto [refused, wrong] = service_->post("/api/auth", Json{{"sessionid", "not-the-fake-id"}});
    EXPECT_EQ(refused, 400) << wrong.dump();

    auto [status, answer] = service_->post("/api/auth", Json{{"sessionid", FAKE_SESSION_ID}});
    ASSERT_EQ(status, 200) << answer.dump();
    // The request held only the session id, so the service had to learn this name from the fake.
    EXPECT_EQ(answer["username"], "fake_user");
    auto [checked, session] = service_->get("/api/session-status/fake_user");
    EXPECT_EQ(checked, 200);
    EXPECT_EQ(session["authenticated"], true) << session.dump();

    const Json job = download(Json{{"target", "fake_user"}, {"username", "fake_user"}});
    EXPECT_EQ(job["status"], "completed") << job.dump(1);
    // An anonymous job saves the same tree, so only this log line shows that the session was used.
    EXPECT_NE(job.value("logs", "").find("Loaded session from file successfully."),
              std::string::npos);
    expect_full_tree("fake_user", "fake_user");
}

TEST_F(SlowFakeDownloadTest, KilledServiceLeavesOnlyCompleteFilesAndTheNextRunCompletes) {
    const fs::path root = sandbox_dir() / "downloads" / "fake_user";
    // Starts the job directly, since download() would return only after the job had ended. The
    // request is kept to be sent again unchanged to the second service.
    Json request{{"target", "fake_user"}, {"download_dir", (sandbox_dir() / "downloads").string()}};
    service_->start_download(request);
    // Reads the folder anew on each call and leaves out ".temp" names, which belong to files not
    // finished yet.
    auto final_files = [&] {
        std::set<std::string> names = files_in(root);
        std::erase_if(names, [](const std::string& name) { return name.ends_with(".temp"); });
        return names;
    };
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (final_files().size() < 6 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(20ms);
    // The loop also ends when the 60 seconds are over, so this tells enough files from a timeout.
    ASSERT_GE(final_files().size(), 6u);
    // SIGKILL cannot be caught, so the service gets no chance to tidy up or finish a file.
    ASSERT_EQ(::kill(service_->pid(), SIGKILL), 0);
    service_.reset();

    const std::set<std::string> left = final_files();
    // Were the tree already full, the second run would have nothing left to complete and the test
    // would prove nothing.
    ASSERT_LT(left.size(), expected_files().size()) << "the job ended before the kill";
    for (const auto& name : left)
        EXPECT_EQ(read_file(root / name), served_bytes("fake_user", name)) << name;

    start_service();
    const Json job = service_->wait_for_job(service_->start_download(request), 120s);
    EXPECT_EQ(job["status"], "completed") << job.dump(1);
    // Uses files_in() and not final_files(), so ".temp" files left by the kill must be gone too.
    EXPECT_EQ(files_in(root), expected_files());
    for (const auto& name : expected_files())
        EXPECT_EQ(read_file(root / name), served_bytes("fake_user", name)) << name;
}

// A tmpfs of `size` mounted on `folder` for the life of the object.
class SmallDisk {
  public:
    // A failed mount is recorded and not thrown, which lets the test skip itself. The folder is
    // made first because a mount point must exist.
    SmallDisk(const fs::path& folder, const std::string& size) : folder_(folder) {
        fs::create_directories(folder);
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~SmallDisk() {
        // MNT_DETACH works even while files there are open. The object is a local of the test and
        // so goes before the fixture's service, which may still be running.
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    bool resize(const std::string& size) {
        // A remount changes the limit in place and keeps the files already written, which the
        // resumed job builds on.
        return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT, ("size=" + size).c_str()) ==
               0;
    }

  private:
    fs::path folder_;
    bool mounted_ = false;
};

TEST_F(FakeInstagramDownloadTest, FullDiskFailsTheJobAndItsResumeCompletesOnceThereIsSpace) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small disk needs root";
    const fs::path disk = sandbox_dir() / "small_disk";
    SmallDisk small(disk, "40k");
    if (!small.mounted())
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    const fs::path root = disk / "fake_user";
    const std::string job_id =
        service_->start_download(Json{{"target", "fake_user"}, {"download_dir", disk.string()}});
    const Json failed = service_->wait_for_job(job_id, 120s);
    EXPECT_EQ(failed["status"], "failed") << failed.dump(1);
    EXPECT_NE(failed.dump().find("No space left on device"), std::string::npos) << failed.dump(1);
    std::set<std::string> kept;
    for (const auto& name : files_in(root)) {
        if (name.ends_with(".json.xz")) {
            kept.insert("<resume file>");
        } else if (!name.ends_with(".temp")) {
            EXPECT_EQ(read_file(root / name), served_bytes("fake_user", name)) << name;
        }
    }
    // The error is the write that found the disk full; the resume file is
    // saved when the failed write freed enough room, else its loss is warned of.
    EXPECT_EQ(failed.value("error_message", "").find("iterator_"), std::string::npos)
        << failed.dump(1);
    const bool warned =
        failed.value("logs", "").find("Could not save resume information") != std::string::npos;
    // Exactly one of the two must hold: a resume file without a warning, or a warning without a
    // resume file. Both or neither fails.
    EXPECT_NE(kept.contains("<resume file>"), warned) << failed.dump(1);

    ASSERT_TRUE(small.resize("8m"));
    // The resume keeps the job id, so the wait below follows the same job to its second end.
    auto [resumed, answer] = service_->post("/api/jobs/" + job_id + "/resume", Json::object());
    ASSERT_EQ(resumed, 200) << answer.dump();
    const Json job = service_->wait_for_job(job_id, 120s);
    EXPECT_EQ(job["status"], "completed") << job.dump(1);
    EXPECT_EQ(files_in(root), expected_files());
    for (const auto& name : expected_files())
        EXPECT_EQ(read_file(root / name), served_bytes("fake_user", name)) << name;
}

}  // namespace
}  // namespace fotowell::fake_instagram
