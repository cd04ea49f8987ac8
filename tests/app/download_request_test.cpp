/*
 * Feeds JSON bodies through the request parser and checks the fields, engine settings and part
 * lists that come of them, then what a stored job still knows when read back. parsed() builds the
 * requests and lets the parser's exception through, so a refusal is tested by catching it and
 * finding the field's name in its text. A round trip goes from to_json() through dumped text back
 * into from_body(). The last test saves with one JobStore and loads with another, so what it sees
 * can only have come from the file.
 */
#include <gtest/gtest.h>

#include "app/download_options.hpp"
#include "app/download_request.hpp"
#include "app/job_store.hpp"
#include "app/profile_parts.hpp"
#include "support/sandbox.hpp"

namespace fotowell::testing {
namespace {

using namespace app;

DownloadRequest parsed(const std::string& body) {
    return DownloadRequest::from_body(JsonBody(body));
}

TEST(DownloadRequestTest, ProfilePartsDefaultToPostsAloneAndRoundTrip) {
    // The unknown key has to be passed over: if it were refused, parsed() would throw out of the
    // test.
    const DownloadRequest plain = parsed(R"({"target": "ann", "unknown": 1})");
    EXPECT_TRUE(plain.posts);
    EXPECT_FALSE(plain.stories || plain.highlights || plain.tagged || plain.reels || plain.igtv ||
                 plain.only_new);
    EXPECT_FALSE(plain.save_metadata);
    EXPECT_TRUE(plain.download_video_thumbnails);

    // Each value here is the opposite of its default, so a field lost on the way out or back
    // returns as its default. Comparing the two JSON forms alone would miss a field that to_json()
    // leaves out both times, hence the checks on single fields.
    const DownloadRequest asked = parsed(
        R"({"target": "ann", "posts": false, "stories": true, "igtv": true, "only_new": true})");
    const DownloadRequest again = DownloadRequest::from_body(JsonBody(asked.to_json().dump()));
    EXPECT_EQ(again.to_json(), asked.to_json());
    EXPECT_FALSE(again.posts);
    EXPECT_TRUE(again.stories && again.igtv && again.only_new);
    EXPECT_FALSE(again.reels);
}

TEST(DownloadRequestTest, ANonBooleanPartIsRefusedByName) {
    try {
        parsed(R"({"target": "ann", "reels": "yes"})");
        FAIL() << "accepted";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("reels"), std::string::npos) << error.what();
    }
}

// Transfers at once: 4 unless asked, 1 to 16 accepted and kept on a resume,
// anything else refused by name.
TEST(DownloadRequestTest, ParallelDownloadsAreFourUnlessAskedWithinOneToSixteen) {
    EXPECT_EQ(parsed(R"({"target": "ann"})").parallel_downloads, 4);
    // Both ends of the accepted range, where a comparison that is off by one would show.
    for (int count : {1, 16}) {
        const DownloadRequest asked =
            parsed(R"({"target": "ann", "parallel_downloads": )" + std::to_string(count) + "}");
        EXPECT_EQ(asked.parallel_downloads, count);
        EXPECT_EQ(DownloadRequest::from_body(JsonBody(asked.to_json().dump())).parallel_downloads,
                  count);
        fotowellpro::FotowellProSettings settings;
        apply_engine_options(asked, settings);
        EXPECT_EQ(settings.parallel_downloads, count);
    }
    // These are pieces of raw JSON, put into the body as they stand: "\"4\"" arrives as a string
    // and 2.5 as a fraction, while 0 and 17 lie just outside the range.
    for (const char* value : {"0", "17", "2.5", "\"4\"", "-1"}) {
        SCOPED_TRACE(value);
        try {
            parsed(std::string(R"({"target": "ann", "parallel_downloads": )") + value + "}");
            // Unlike FAIL(), this does not leave the test, so the remaining values are still
            // tried.
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find("parallel_downloads"), std::string::npos)
                << error.what();
        }
    }
}

TEST(DownloadRequestTest, PartsRunInTheirOrderAndOnlyForProfiles) {
    // The body names stories first and the result has them last, so the order is that of
    // job_parts(), not of the request. Posts are not named but lead the list, being on by default.
    const DownloadRequest everything = parsed(
        R"({"target": "ann", "stories": true, "highlights": true, "tagged": true,
            "reels": true, "igtv": true})");
    EXPECT_EQ(
        job_parts(everything, TargetKind::profile),
        (std::vector<std::string>{"posts", "tagged", "reels", "igtv", "highlights", "stories"}));
    EXPECT_EQ(job_parts(everything, TargetKind::hashtag), (std::vector<std::string>{"posts"}));
    EXPECT_EQ(job_parts(parsed(R"({"target": "ann", "posts": false, "stories": true})"),
                        TargetKind::profile),
              (std::vector<std::string>{"stories"}));
    // Asking for the profile picture alone empties the list, although reels are asked for and
    // posts are on by default.
    EXPECT_TRUE(job_parts(parsed(R"({"target": "ann", "only_profile_pic": true, "reels": true})"),
                          TargetKind::profile)
                    .empty());
}

TEST(DownloadOptionsTest, EngineSettingsComeFromTheRequestAndTheUiGetsEveryBox) {
    fotowellpro::FotowellProSettings settings;
    // The settings start with metadata on and the request's default is off. Without this
    // difference the check below could not tell whether apply_engine_options() wrote the value.
    ASSERT_TRUE(settings.save_metadata);
    apply_engine_options(parsed(R"({"target": "ann", "download_videos": false})"), settings);
    EXPECT_FALSE(settings.save_metadata);
    EXPECT_FALSE(settings.download_videos);
    EXPECT_TRUE(settings.download_pictures);

    const Json table = download_options_json();
    ASSERT_EQ(table.size(), download_options().size());
    EXPECT_EQ(table[0], Json::parse(R"({"name": "posts", "default": true, "label": "Posts",
        "group": "What to download", "targets": ["profile"]})"));
    // An option whose name is not a key of the request's JSON fails here, so a new box needs a
    // request field of the same name.
    for (const Json& option : table)
        EXPECT_TRUE(parsed(R"({"target": "ann"})").to_json().contains(option["name"]))
            << option.dump();
}

class JobStoreTest : public Sandbox {};

// A job stopped in a part comes back after a restart ready to go on from it;
// a job that completed starts over.
TEST_F(JobStoreTest, KeepsThePartAResumeGoesOnFrom) {
    const DownloadRequest request = parsed(R"({"target": "ann", "tagged": true, "stories": true})");
    auto stopped = std::make_shared<JobStatus>("job-1", "ann", TargetKind::profile, request);
    // Two parts are begun in turn, and the one begun last, "stories", is where the resume goes on.
    stopped->begin_part("tagged", std::nullopt);
    stopped->begin_part("stories", std::nullopt);
    stopped->set_progress(2, std::nullopt);
    stopped->cancel();
    auto done = std::make_shared<JobStatus>("job-2", "ann", TargetKind::profile, request);
    done->begin_part("stories", std::nullopt);
    ASSERT_TRUE(done->complete_unless_cancelled());
    JobRegistry registry;
    registry.add(stopped);
    registry.add(done);
    JobStore(sandbox_dir() / "jobs.json").save_if_changed(registry);

    const auto loaded = JobStore(sandbox_dir() / "jobs.json").load();
    // Stops the test on a wrong count, as the indexes below would run past the end. Jobs come back
    // in the order they were added.
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0]->resume_part(), "stories");
    EXPECT_EQ(loaded[0]->parts(), (std::vector<std::string>{"posts", "tagged", "stories"}));
    EXPECT_EQ(loaded[0]->to_dict()["progress"], Json::parse(R"({"done": 2, "total": null,
        "part": "stories"})"));
    // This job had begun "stories" too, so the empty resume part comes from its completion.
    EXPECT_EQ(loaded[1]->resume_part(), "");
}

}  // namespace
}  // namespace fotowell::testing
