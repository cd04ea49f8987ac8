#include "app/download_job_runner.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/job_status.hpp"
#include "fake_instagram.hpp"
#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "support/sandbox.hpp"
#include "text_files.hpp"

namespace fs = std::filesystem;

namespace fotowell::app {
namespace {

using testing::FakeInstagram;
using testing::ScopedEnv;

class DownloadJobRunnerTest : public fotowell::testing::Sandbox {
  protected:
    void SetUp() override {
        Sandbox::SetUp();
        config.emplace("XDG_CONFIG_HOME", (sandbox_dir() / "config").string());
    }

    std::shared_ptr<JobStatus> make_job(DownloadRequest request) {
        return std::make_shared<JobStatus>("job-1", request.target, "hashtag", std::move(request));
    }

    static DownloadRequest cats(std::optional<std::string> username = std::nullopt) {
        DownloadRequest request;
        request.target = "#Cats";
        request.username = std::move(username);
        return request;
    }

    void run(JobStatus& job) { run_download_job(job, downloads()); }

    fs::path downloads() const { return sandbox_dir() / "downloads"; }
    fs::path cats_dir() const { return downloads() / "#cats"; }

    static std::string logs(const JobStatus& job) { return job.to_dict()["logs"]; }

    std::vector<fs::path> resume_files() const {
        std::vector<fs::path> found;
        if (fs::exists(cats_dir()))
            for (const auto& entry : fs::directory_iterator(cats_dir()))
                if (entry.path().filename().string().starts_with("iterator_") &&
                    entry.path().string().ends_with(".json.xz"))
                    found.push_back(entry.path());
        return found;
    }

    void expect_all_files(const fs::path& dir) const {
        for (const auto& [name, body] : FakeInstagram::expected_files()) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(fs::exists(dir / name));
            EXPECT_EQ(testing::read_text(dir / name), body);
        }
    }

    // Each of lines occurs in text, in this order.
    static void expect_in_order(const std::string& text, const std::vector<std::string>& lines) {
        std::size_t at = 0;
        for (const auto& line : lines) {
            const std::size_t found = text.find(line, at);
            ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\nin:\n"
                                                << text;
            at = found + line.size();
        }
    }

    FakeInstagram instagram;
    std::optional<ScopedEnv> config;  // session files live in the sandbox
};

TEST_F(DownloadJobRunnerTest, HashtagRunDownloadsEveryMediaKindAndLogsInOrder) {
    auto job = make_job(cats());
    run(*job);

    EXPECT_EQ(job->status(), "completed") << logs(*job);
    expect_all_files(cats_dir());
    EXPECT_TRUE(resume_files().empty());
    expect_in_order(logs(*job), {"Initializing download engine for job job-1...\n",
                                 "No username provided. Running anonymously.\n",
                                 "Resolving hashtag: #Cats...\n", "Hashtag: #cats\n",
                                 "\nDownload completed successfully!\n"});
    EXPECT_TRUE(logs(*job).ends_with("\nDownload completed successfully!\n"));
    EXPECT_EQ(job->to_dict()["progress"], (Json{{"done", 3}, {"total", 3}}));
}

TEST_F(DownloadJobRunnerTest, SecondRunSkipsFilesAlreadyOnDisk) {
    auto first = make_job(cats());
    run(*first);
    ASSERT_EQ(first->status(), "completed") << logs(*first);
    const std::size_t fetched = instagram.media_requests();

    auto second = make_job(cats());
    run(*second);
    EXPECT_EQ(second->status(), "completed") << logs(*second);
    EXPECT_EQ(instagram.media_requests(), fetched);
    expect_all_files(cats_dir());
}

TEST_F(DownloadJobRunnerTest, CancelBeforeFirstPostKeepsResumeFileAndResumeFinishes) {
    auto job = make_job(cats());
    job->request_stop();
    run(*job);

    EXPECT_EQ(job->status(), "cancelled");
    EXPECT_TRUE(logs(*job).ends_with("\nDownload cancelled: Download cancelled by user.\n"))
        << logs(*job);
    EXPECT_EQ(instagram.media_requests(), 0u);
    ASSERT_EQ(resume_files().size(), 1u);

    job->clear_stop();
    run(*job);
    EXPECT_EQ(job->status(), "completed") << logs(*job);
    expect_in_order(logs(*job), {"Download cancelled by user.", "Resuming from ",
                                 "\nDownload completed successfully!\n"});
    expect_all_files(cats_dir());
    EXPECT_TRUE(resume_files().empty());
}

TEST_F(DownloadJobRunnerTest, MissingSessionFileRunsAnonymously) {
    auto job = make_job(cats("ghost"));
    run(*job);
    EXPECT_EQ(job->status(), "completed") << logs(*job);
    expect_in_order(logs(*job), {"Attempting to load session for user: ghost...\n",
                                 "Session file for 'ghost' not found. Running anonymously.\n",
                                 "Resolving hashtag: #Cats...\n"});
    EXPECT_EQ(logs(*job).find("Loaded session from file successfully."), std::string::npos);
}

TEST_F(DownloadJobRunnerTest, StoredSessionIsLoadedBeforeTheWalk) {
    {
        fotowellpro::FotowellPro engine;
        engine.context().username = "ann";
        engine.save_session_to_file();
    }
    auto job = make_job(cats("ann"));
    run(*job);
    EXPECT_EQ(job->status(), "completed") << logs(*job);
    expect_in_order(logs(*job),
                    {"Attempting to load session for user: ann...\n", "Loaded session from ",
                     "Loaded session from file successfully.\n", "Resolving hashtag: #Cats...\n"});
}

TEST_F(DownloadJobRunnerTest, FoldersClimbingOutWithDotDotAreRefusedBeforeAnyRequest) {
    for (const std::string folder : {"../x", "..hidden", "a/../../b"}) {
        SCOPED_TRACE(folder);
        DownloadRequest request = cats();
        request.download_dir = folder;
        auto job = make_job(request);
        run(*job);
        EXPECT_EQ(job->status(), "failed");
        EXPECT_EQ(job->error_message(), PARENT_FOLDER_MESSAGE);
        EXPECT_TRUE(logs(*job).ends_with("\nERROR: " + PARENT_FOLDER_MESSAGE + "\n"));
    }
    EXPECT_TRUE(instagram.service.requests().empty());
}

TEST_F(DownloadJobRunnerTest, AbsoluteFolderIsNormalisedAndBlankPatternMeansTarget) {
    DownloadRequest request = cats();
    request.download_dir = "  " + (sandbox_dir() / "a" / ".." / "b").string() + "  ";
    request.dirname_pattern = "   ";
    auto job = make_job(request);
    run(*job);
    EXPECT_EQ(job->status(), "completed") << logs(*job);
    expect_all_files(sandbox_dir() / "b" / "#cats");
}

TEST_F(DownloadJobRunnerTest, FailureOfTheServiceEndsTheJobWithItsFriendlyMessage) {
    instagram.service.on("GET", testing::TAG_INFO_PATH, testing::Answer::json("{}", 404));
    auto job = make_job(cats());
    run(*job);
    EXPECT_EQ(job->status(), "failed");
    ASSERT_TRUE(job->error_message());
    EXPECT_TRUE(logs(*job).ends_with("\nERROR: " + *job->error_message() + "\n"));
}

}  // namespace
}  // namespace fotowell::app
