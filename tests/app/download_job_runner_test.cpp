/*
 * Runs download jobs from start to end against a fake Instagram and checks the state, log,
 * progress and files they leave. A test builds a request, wraps it in a JobStatus and passes it to
 * run, which takes its folders from the sandbox and its transport from the fake. Handlers placed
 * on the fake before a run inject failures or raise the stop flag in the middle of a transfer.
 * Tests with several runs rely on the files and request counts that earlier runs left behind.
 */
#include "app/download_job_runner.hpp"
#include "app/runtime_options.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/job_status.hpp"
#include "app/target_classification.hpp"
#include "fake_instagram.hpp"
#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "support/sandbox.hpp"
#include "text_files.hpp"

namespace fs = std::filesystem;

namespace fotowell::testing {
namespace {

using namespace app;

// GoogleTest builds a new fixture for each test, so the fake's handlers and counts start afresh
// there, while the runs within one test share them.
class DownloadJobRunnerTest : public Sandbox {
  protected:
    // A target without a leading "#" is labelled a profile, even the post link used in the error
    // test.
    static std::shared_ptr<JobStatus> make_job(DownloadRequest request) {
        const TargetKind kind =
            request.target.starts_with("#") ? TargetKind::hashtag : TargetKind::profile;
        return std::make_shared<JobStatus>("job-1", request.target, kind, std::move(request));
    }

    static DownloadRequest request_for(std::string target,
                                       std::optional<std::string> username = std::nullopt) {
        DownloadRequest request;
        request.target = std::move(target);
        request.username = std::move(username);
        return request;
    }

    // Session files and stamps live in the sandbox.
    fs::path config_dir() const { return sandbox_dir() / "config"; }

    // Options are rebuilt from the same folders on each call, so a second run with the same job is
    // a resume that finds the earlier files. It returns when run_download_job does, which lets
    // tests inspect the job directly afterwards.
    void run(JobStatus& job) {
        RuntimeOptions runtime;
        runtime.download_dir = downloads();
        runtime.config_dir = config_dir();
        runtime.pause_disabled = true;
        run_download_job(job, runtime, engine_settings_for(runtime, instagram.hosts.transport()));
    }

    fs::path downloads() const { return sandbox_dir() / "downloads"; }

    static std::string logs(const JobStatus& job) { return job.to_dict()["logs"]; }

    static std::vector<std::string> resume_files(const fs::path& dir) {
        std::vector<std::string> found;
        // Both ends of the name must fit, so media files in the same folder are not counted.
        for (const auto& name : files_in(dir))
            if (name.starts_with("iterator_") && name.ends_with(".json.xz"))
                found.push_back(name);
        return found;
    }

    // Each of lines occurs in text, in this order.
    static void expect_in_order(const std::string& text, const std::vector<std::string>& lines) {
        // The search goes on behind the previous match, so one stretch of text can't satisfy two
        // entries. A failed ASSERT leaves this helper but not the calling test.
        std::size_t at = 0;
        for (const auto& line : lines) {
            const std::size_t found = text.find(line, at);
            ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\nin:\n"
                                                << text;
            at = found + line.size();
        }
    }

    FakeInstagram instagram;
};

// The target is given as "@Ann" to show that the sign is dropped and that the folder and the
// profile line use the name "ann", while the resolving line keeps the typed capital.
TEST_F(DownloadJobRunnerTest, ProfileRunWritesEveryMediaKindWithTheFullLogInOrder) {
    auto job = make_job(request_for("@Ann"));
    run(*job);

    ASSERT_EQ(job->status(), JobState::completed) << logs(*job);
    expect_exactly_the_posts(downloads() / "ann");
    const fs::path dir = downloads() / "ann";
    // Compared as a whole, so an extra, missing or moved line fails. A post takes one line: its
    // paths, each followed by a blank, with the newest post first. The video post lists its
    // picture before the clip, and the carousel numbers its files _1 and _2.
    EXPECT_EQ(logs(*job),
              "Initializing download engine for job job-1...\n"
              "No username provided. Running anonymously.\n"
              "Resolving profile: Ann...\n"
              "Profile: ann | Followers: 42 | Posts: 3\n"
              "Downloading profile posts...\n" +
                  (dir / "2021-01-01_00-00-02_UTC.jpg").string() + " \n" +
                  (dir / "2021-01-01_00-00-01_UTC.jpg").string() + " " +
                  (dir / "2021-01-01_00-00-01_UTC.mp4").string() + " \n" +
                  (dir / "2021-01-01_00-00-00_UTC_1.jpg").string() + " " +
                  (dir / "2021-01-01_00-00-00_UTC_2.jpg").string() +
                  " \n"
                  "\nDownload completed successfully!\n");
    EXPECT_EQ(job->to_dict()["progress"], (Json{{"done", 3}, {"total", 3}, {"part", "posts"}}));
    EXPECT_FALSE(job->error_message());
}

TEST_F(DownloadJobRunnerTest, HashtagRunDownloadsIntoTheTagFolder) {
    auto job = make_job(request_for("#Cats"));
    run(*job);

    EXPECT_EQ(job->status(), JobState::completed) << logs(*job);
    // The folder keeps the "#" but takes the tag in lower case, though the request says "#Cats".
    expect_exactly_the_posts(downloads() / "#cats");
    expect_in_order(logs(*job), {"Initializing download engine for job job-1...\n",
                                 "No username provided. Running anonymously.\n",
                                 "Resolving hashtag: #Cats...\n", "Hashtag: #cats\n"});
    EXPECT_TRUE(logs(*job).ends_with("\nDownload completed successfully!\n"));
    EXPECT_EQ(job->to_dict()["progress"], (Json{{"done", 3}, {"total", 3}, {"part", "posts"}}));
}

TEST_F(DownloadJobRunnerTest, OnlyProfilePicWalksNoPosts) {
    DownloadRequest request = request_for("ann");
    request.only_profile_pic = true;
    auto job = make_job(request);
    run(*job);

    EXPECT_EQ(job->status(), JobState::completed) << logs(*job);
    expect_in_order(logs(*job), {"Profile: ann | Followers: 42 | Posts: 3\n",
                                 "Downloading profile picture only...\n",
                                 "\nDownload completed successfully!\n"});
    EXPECT_EQ(logs(*job).find("Downloading profile posts"), std::string::npos);
    // The picture's own transfer is not part of this count, since one file is expected on disk
    // below while the count stays at 0.
    EXPECT_EQ(instagram.media_requests(), 0u);
    const std::set<std::string> files = files_in(downloads() / "ann");
    ASSERT_EQ(files.size(), 1u) << logs(*job);
    EXPECT_EQ(read_text(downloads() / "ann" / *files.begin()), "ann's face");
    // No walk over posts was begun, so there must be no position left to resume from.
    EXPECT_TRUE(resume_files(downloads() / "ann").empty());
}

TEST_F(DownloadJobRunnerTest, SecondRunSkipsFilesAlreadyOnDisk) {
    auto first = make_job(request_for("ann"));
    run(*first);
    ASSERT_EQ(first->status(), JobState::completed) << logs(*first);
    // Taken between the runs: the count covers the whole test, so an unchanged value after the
    // second run proves that no media was fetched again.
    const std::size_t fetched = instagram.media_requests();

    // A new job, not the first one again, so what is skipped can follow from the files on disk
    // alone.
    auto second = make_job(request_for("ann"));
    run(*second);
    EXPECT_EQ(second->status(), JobState::completed) << logs(*second);
    EXPECT_EQ(instagram.media_requests(), fetched);
    EXPECT_NE(logs(*second).find("2021-01-01_00-00-02_UTC.jpg exists"), std::string::npos)
        << logs(*second);
    expect_exactly_the_posts(downloads() / "ann");
}

TEST_F(DownloadJobRunnerTest, CancelBeforeFirstPostKeepsResumeFileAndResumeFinishes) {
    auto job = make_job(request_for("#cats"));
    // Raised before the run starts, so the walk has to stop ahead of its first post and still save
    // where it was.
    job->request_stop();
    run(*job);

    EXPECT_EQ(job->status(), JobState::cancelled);
    EXPECT_TRUE(logs(*job).ends_with("\nDownload cancelled: Download cancelled by user.\n"))
        << logs(*job);
    EXPECT_EQ(instagram.media_requests(), 0u);
    ASSERT_EQ(resume_files(downloads() / "#cats").size(), 1u);

    // The flag belongs to the job and outlives the run; it must be lowered before the same job can
    // go on.
    job->clear_stop();
    run(*job);
    EXPECT_EQ(job->status(), JobState::completed) << logs(*job);
    // The log gathers both runs, so the first run's cancel line is expected ahead of the resume
    // line.
    expect_in_order(logs(*job), {"Download cancelled by user.", "Resuming from ",
                                 "\nDownload completed successfully!\n"});
    expect_exactly_the_posts(downloads() / "#cats");
}

// The stop flag is raised while the video downloads: that post is finished,
// the walk stops before the carousel on the second page, and the resumed run
// continues there.
TEST_F(DownloadJobRunnerTest, CancelMidWalkResumesAtTheStoppedPostAndFetchesEachFileOnce) {
    DownloadRequest request = request_for("ann");
    // One transfer at a time, so that the video is fetched during its own
    // post; several at once fetch it during the post before.
    request.parallel_downloads = 1;
    auto job = make_job(request);
    // The handler holds its own shared pointer to the job, so the job lives as long as the fake
    // may call it. It raises the flag and still answers with the clip, which lets the post in
    // progress finish.
    instagram.service.on("GET", "/clip.mp4", [job](const RecordedRequest&) {
        job->request_stop();
        return FakeInstagram::media_answer("/clip.mp4");
    });
    run(*job);

    ASSERT_EQ(job->status(), JobState::cancelled) << logs(*job);
    const fs::path dir = downloads() / "ann";
    // The clip shows that the current post was completed; the missing carousel picture shows that
    // the next one was not begun.
    EXPECT_TRUE(fs::exists(dir / "2021-01-01_00-00-01_UTC.mp4"));
    EXPECT_FALSE(fs::exists(dir / "2021-01-01_00-00-00_UTC_1.jpg"));
    // Read before the second run, because the name is needed for the resume line checked
    // afterwards.
    const std::vector<std::string> saved = resume_files(dir);
    ASSERT_EQ(saved.size(), 1u);
    // Prefix, underscore, the iterator's eight-character magic.
    EXPECT_TRUE(std::regex_match(saved[0], std::regex(R"(iterator_[A-Za-z0-9_-]{8}\.json\.xz)")))
        << saved[0];
    // Two posts were finished, the picture and the video, out of three. The resumed run has to
    // count on from there to 3 instead of starting again.
    EXPECT_EQ(job->to_dict()["progress"], (Json{{"done", 2}, {"total", 3}, {"part", "posts"}}));

    job->clear_stop();
    run(*job);
    ASSERT_EQ(job->status(), JobState::completed) << logs(*job);
    expect_in_order(logs(*job), {"Resuming from " + (dir / saved[0]).string() + ".",
                                 "\nDownload completed successfully!\n"});
    expect_exactly_the_posts(dir);
    // Covers both runs together: a file fetched again after the resume, or one left out, would
    // make the record differ.
    EXPECT_EQ(instagram.post_media_requests(), FakeInstagram::each_post_file_once());
    EXPECT_EQ(job->to_dict()["progress"], (Json{{"done", 3}, {"total", 3}, {"part", "posts"}}));
}

TEST_F(DownloadJobRunnerTest, CancelDuringTheLastPostLeavesTheJobCancelledWithoutCompletion) {
    DownloadRequest request = request_for("#cats");
    // One transfer at a time, so that the last post's file is fetched in its
    // own turn; several at once fetch it during the post before.
    request.parallel_downloads = 1;
    auto job = make_job(request);
    instagram.service.on("GET", "/two.jpg", [job](const RecordedRequest&) {
        // The flag and the final state are both set during the last transfer. No post is left to
        // stop at, so the run reaches its end and must neither replace the cancelled state with
        // completed nor write a closing line of either kind.
        job->request_stop();
        job->set_status(JobState::cancelled);
        return FakeInstagram::media_answer("/two.jpg");
    });
    run(*job);
    EXPECT_EQ(job->status(), JobState::cancelled);
    EXPECT_EQ(logs(*job).find("Download completed successfully!"), std::string::npos);
    EXPECT_EQ(logs(*job).find("Download cancelled:"), std::string::npos);
    // The stop came too late to cost anything: the whole set of posts is on disk.
    expect_exactly_the_posts(downloads() / "#cats");
}

TEST_F(DownloadJobRunnerTest, SessionLinesForEachKindOfUserName) {
    {
        // Writes a session file for "ann" and no other name, so that she is the one case in which
        // loading succeeds.
        fotowellpro::FotowellPro engine;
        engine.context().username = "ann";
        engine.save_session_to_file(config_dir() / "session-ann");
    }
    struct Case {
        std::string username;
        // Parts of the log expected in this order; other text may stand between them.
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"ann",
         {"Attempting to load session for user: ann...\n", "Loaded session from ",
          "Loaded session from file successfully.\n", "Resolving hashtag: #cats...\n"}},
        {"ghost",
         {"Attempting to load session for user: ghost...\n",
          "Session file for 'ghost' not found. Running anonymously.\n",
          "Resolving hashtag: #cats...\n"}},
        // A name that could climb out of the configuration folder names no file.
        {"../ann",
         {"Attempting to load session for user: ../ann...\n",
          "Session file for '../ann' not found. Running anonymously.\n"}},
        {"", {"No username provided. Running anonymously.\n", "Resolving hashtag: #cats...\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.username);
        // The cases share one target folder, so later runs meet files that are already there and
        // must still complete. An empty name is passed as a present but empty value, unlike the
        // absent one that request_for uses by default.
        auto job = make_job(request_for("#cats", c.username));
        run(*job);
        EXPECT_EQ(job->status(), JobState::completed) << logs(*job);
        expect_in_order(logs(*job), c.lines);
        // A missing session is not an error: the run goes on anonymously and completes, but must
        // not claim a loaded session.
        if (c.username != "ann") {
            EXPECT_EQ(logs(*job).find("Loaded session from file successfully."), std::string::npos);
        }
    }
}

TEST_F(DownloadJobRunnerTest, FoldersClimbingOutWithDotDotAreRefusedBeforeAnyRequest) {
    // The list covers a plain climb, a name that merely begins with two dots, a climb hidden
    // behind a subfolder, and one wrapped in blanks.
    for (const std::string folder : {"../x", "..hidden", "a/../../b", " ../x "}) {
        SCOPED_TRACE(folder);
        DownloadRequest request = request_for("#cats");
        request.download_dir = folder;
        auto job = make_job(request);
        run(*job);
        EXPECT_EQ(job->status(), JobState::failed);
        EXPECT_EQ(job->error_message(), PARENT_FOLDER_MESSAGE);
        // The exact text shows that the job ended right after its first line, before the session
        // or the target was dealt with.
        EXPECT_EQ(logs(*job),
                  "Initializing download engine for job job-1...\n"
                  "\nERROR: " +
                      PARENT_FOLDER_MESSAGE + "\n");
    }
    // Checked after the loop, so it holds for all the folders together.
    EXPECT_TRUE(instagram.service.requests().empty());
}

TEST_F(DownloadJobRunnerTest, AbsoluteFolderIsNormalisedAndBlankPatternMeansTarget) {
    DownloadRequest request = request_for("#cats");
    // The blanks around the path are trimmed and "a/../b" is reduced to "b". Dots in the middle
    // are accepted here because the path is absolute, unlike the relative folders in the test
    // above.
    request.download_dir = "  " + (sandbox_dir() / "a" / ".." / "b").string() + "  ";
    // A pattern of blanks counts as none, so the files land in a folder named after the target.
    request.dirname_pattern = "   ";
    auto job = make_job(request);
    run(*job);
    EXPECT_EQ(job->status(), JobState::completed) << logs(*job);
    expect_exactly_the_posts(sandbox_dir() / "b" / "#cats");
}

TEST_F(DownloadJobRunnerTest, BlankFolderMeansTheDefaultFolder) {
    // Absent and whitespace-only must act alike. The second pass finds the files of the first and
    // has to leave the same set.
    for (const std::optional<std::string>& folder :
         {std::optional<std::string>(), std::optional<std::string>(" \t ")}) {
        DownloadRequest request = request_for("#cats");
        request.download_dir = folder;
        auto job = make_job(request);
        run(*job);
        EXPECT_EQ(job->status(), JobState::completed) << logs(*job);
        expect_exactly_the_posts(downloads() / "#cats");
    }
}

TEST_F(DownloadJobRunnerTest, ErrorsEndTheJobWithTheirFriendlyMessage) {
    // Just the profile search is answered with an empty user list; other queries still get the
    // fake's normal answers, so the failure comes from the search alone.
    instagram.service.on("POST", "/graphql/query", [](const RecordedRequest& request) {
        if (request.field("doc_id") == PROFILE_SEARCH_DOC)
            return Answer::json(R"({"data": {"xdt_api__v1__fbsearch__non_profiled_serp":
                {"users": []}}, "status": "ok"})");
        return FakeInstagram::answer_graphql(request);
    });
    // A well-formed JSON body with status 404, so the tag's failure comes from the status and not
    // from unreadable text.
    instagram.service.on("GET", TAG_INFO_PATH,
                         [](const RecordedRequest&) { return Answer::json("{}", 404); });
    struct Case {
        std::string target;
        std::string friendly;
    };
    for (const Case& c : {Case{"nobody",
                               "No Instagram profile found with that username. Double-check the "
                               "spelling."},
                          Case{"#cats",
                               "Instagram returned 'not found' for this target. It may have been "
                               "deleted or made private."},
                          Case{"https://www.instagram.com/p/abc/", UNSUPPORTED_MESSAGE}}) {
        SCOPED_TRACE(c.target);
        auto job = make_job(request_for(c.target));
        run(*job);
        EXPECT_EQ(job->status(), JobState::failed);
        EXPECT_EQ(job->error_message(), c.friendly);
        // The friendly text must be the job's error message and also the last line of its log.
        EXPECT_TRUE(logs(*job).ends_with("\nERROR: " + c.friendly + "\n")) << logs(*job);
    }
}

TEST_F(DownloadJobRunnerTest, CheckpointDemandedByTheServiceShowsAsCancelled) {
    instagram.service.on("GET", TAG_INFO_PATH, [](const RecordedRequest&) {
        // A 400 answer whose message names the checkpoint. It must end the job as cancelled, not
        // as failed like the 404 in the test above, although nobody asked for a stop.
        return Answer::json(R"({"message": "checkpoint_required", "status": "fail"})", 400);
    });
    auto job = make_job(request_for("#cats"));
    run(*job);
    EXPECT_EQ(job->status(), JobState::cancelled) << logs(*job);
    const std::string text = logs(*job);
    // Finds the last cancel line and searches from there, so a mention of the checkpoint earlier
    // in the log can't satisfy the check.
    const std::size_t line = text.rfind("\nDownload cancelled: ");
    ASSERT_NE(line, std::string::npos) << text;
    EXPECT_NE(text.find("checkpoint_required", line), std::string::npos) << text;
    // A cancelled job carries its reason in the log alone; the error message stays unset.
    EXPECT_FALSE(job->error_message());
}

}  // namespace
}  // namespace fotowell::testing
