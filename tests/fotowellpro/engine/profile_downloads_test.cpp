#include "fotowellpro/engine/profile_downloads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_instagram/fake_private_profile.hpp"
#include "fotowellpro/engine/user_interrupt.hpp"
#include "signed_in_download_fixture.hpp"

namespace fotowell::testing {

using namespace ::fotowellpro;
namespace {

using ProfileDownloadTest = SignedInDownloadTest;

bool has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::size_t count_below(const std::vector<std::string>& names, const std::string& folder) {
    return std::count_if(names.begin(), names.end(),
                         [&](const std::string& name) { return name.starts_with(folder); });
}

// Posts are told apart by their metadata files.
std::size_t posts_in(const std::vector<std::string>& names, const std::string& folder) {
    return std::count_if(names.begin(), names.end(), [&](const std::string& name) {
        return name.starts_with(folder + "2023-") && name.ends_with(".json");
    });
}

// A private profile the viewer may not walk still gets its picture and
// metadata file; its refusal names it, and the next profile downloads.
TEST_F(ProfileDownloadTest, PrivateProfileIsReportedAndTheNextOneStillDownloads) {
    settings.download_videos = false;
    struct Case {
        bool signed_in;
        std::string error;
    };
    for (const Case& c : {Case{true, "private_user: Private but not followed."},
                          Case{false, "private_user: Login required."}}) {
        SCOPED_TRACE(c.error);
        std::filesystem::remove_all(sandbox_dir() / "private_user");
        std::filesystem::remove_all(sandbox_dir() / "fake_user");
        rebuild_engine();
        FotowellPro& engine = this->engine();
        if (c.signed_in)
            sign_in(engine);
        ProfilesDownloadOptions options;
        options.max_count = 2;
        download_profiles(engine,
                          {Profile::from_username(context(), fake::FAKE_PRIVATE_USERNAME),
                           Profile::from_username(context(), fake::FAKE_USERNAME)},
                          options);

        EXPECT_EQ(output->errors, std::vector<std::string>{c.error});
        EXPECT_TRUE(engine.has_stored_errors());
        const std::vector<std::string> names = files();
        EXPECT_TRUE(has(names, "private_user/private_user_4000000002.json"));
        EXPECT_EQ(count_below(names, "private_user/"), 2u);  // picture and metadata
        EXPECT_TRUE(has(names, "fake_user/fake_user_4000000001.json"));
        EXPECT_EQ(posts_in(names, "fake_user/"), 2u);
        EXPECT_NE(output->logged.find("[1/2] Downloading profile private_user\n"),
                  std::string::npos);
        EXPECT_NE(output->logged.find("[2/2] Downloading profile fake_user\n"), std::string::npos);
        EXPECT_NE(output->logged.find("Retrieving posts from profile fake_user.\n[1/2] "),
                  std::string::npos)
            << output->logged;
    }
}

// A part that fails (highlights need a login) is reported on its own; the
// posts after it still come.
TEST_F(ProfileDownloadTest, OneFailingPartLeavesTheOthers) {
    ProfilesDownloadOptions options;
    options.highlights = true;
    options.max_count = 1;
    download_profiles(engine(), {Profile::from_username(context(), fake::FAKE_USERNAME)}, options);
    EXPECT_EQ(output->errors,
              std::vector<std::string>{"Download highlights of fake_user: Login required."});
    EXPECT_NE(output->logged.find("Retrieving posts from profile fake_user."), std::string::npos);
    EXPECT_EQ(posts_in(files(), "fake_user/"), 1u) << ::testing::PrintToString(files());
}

TEST_F(ProfileDownloadTest, RaiseErrorsLetsAProfilesFailurePass) {
    ProfilesDownloadOptions options;
    options.raise_errors = true;
    EXPECT_THROW(
        download_profiles(
            engine(), {Profile::from_username(context(), fake::FAKE_PRIVATE_USERNAME)}, options),
        LoginRequiredException);
}

// The newest post's time becomes the stamp; the next run takes only what is
// newer, past the pinned allowance, and stories are asked for only when
// there are profiles.
TEST_F(ProfileDownloadTest, PostStampEndsTheNextRunAndStoriesNeedProfiles) {
    settings.download_videos = false;
    FotowellPro& engine = signed_in();
    LatestStamps stamps(sandbox_dir() / "stamps.ini");
    ProfilesDownloadOptions options;
    options.latest_stamps = &stamps;
    options.stories = true;
    download_profiles(engine, {}, options);
    EXPECT_EQ(output->logged, "");

    options.stories = false;
    options.max_count = 3;
    const Profile user = Profile::from_username(context(), fake::FAKE_USERNAME);
    download_profiles(engine, {user}, options);
    const DateTime newest = stamps.get_last_post_timestamp(fake::FAKE_USERNAME);
    EXPECT_EQ(epoch_microseconds(newest), (fake::FIRST_POST_TIME + 30 * 3600) * 1000000);
    EXPECT_EQ(stamps.get_profile_pic(fake::FAKE_USERNAME), "profile_pic_hd.jpg");

    // Nothing is newer now: the first three may be pinned and are passed
    // over silently, the fourth ends the walk.
    clear_log();
    options.max_count.reset();
    download_profiles(engine, {user}, options);
    EXPECT_EQ(output->logged.find("[ 1/30]"), std::string::npos) << output->logged;
    EXPECT_EQ(output->logged.find("profile_pic"), std::string::npos) << output->logged;
}

TEST_F(ProfileDownloadTest, ProfilePictureIsTakenOnlyWhenItChanged) {
    struct Case {
        const char* stored;
        const char* url_path;
        bool fetched;
        const char* stored_after;
    };
    const Case cases[] = {
        {"profile_pic_hd.jpg", "/fake/fake_user/profile_pic_hd.jpg?x=1", false,
         "profile_pic_hd.jpg"},
        {"older.jpg", "/fake/fake_user/profile_pic_hd.jpg?x=1", true, "profile_pic_hd.jpg"},
        // A failed download stores nothing, so the next run tries again.
        {"older.jpg", "/fake/fake_user/missing.jpg", true, "older.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url_path);
        LatestStamps stamps(sandbox_dir() / "stamps.ini");
        stamps.set_profile_pic(fake::FAKE_USERNAME, c.stored);
        const Profile profile(context(), Json{{"id", fake::FAKE_USER_ID},
                                              {"username", fake::FAKE_USERNAME},
                                              {"profile_pic_url_hd", fake::media_url(c.url_path)}});
        const std::size_t before = server.media_requests();
        const bool failed = [&] {
            try {
                download_profilepic_if_new(engine(), profile, &stamps);
                return false;
            } catch (const FotowellProException&) {
                return true;
            }
        }();
        EXPECT_EQ(failed, std::string(c.url_path).find("missing") != std::string::npos);
        EXPECT_EQ(server.media_requests() > before || failed, c.fetched);
        EXPECT_EQ(stamps.get_profile_pic(fake::FAKE_USERNAME), c.stored_after);
    }
}

// The older single-profile download refuses a private profile it cannot
// walk in its own words, after the picture, and stops after the picture when
// that is all that was asked for.
TEST_F(ProfileDownloadTest, SingleProfileDownloadRefusesPrivateProfilesInItsOwnWords) {
    struct Case {
        bool signed_in;
        bool profile_pic_only;
        std::string error;
    };
    for (const Case& c : {Case{false, false, "profile private_user requires login"},
                          Case{true, false, "Profile private_user: private but not followed."},
                          Case{false, true, ""}}) {
        SCOPED_TRACE(c.error);
        std::filesystem::remove_all(sandbox_dir() / "private_user");
        rebuild_engine();
        FotowellPro& engine = this->engine();
        if (c.signed_in)
            sign_in(engine);
        ProfileDownloadOptions options;
        options.profile_pic_only = c.profile_pic_only;
        std::string error;
        try {
            download_profile(engine, "Private_User", options);
        } catch (const FotowellProException& failure) {
            error = failure.what();
        }
        EXPECT_EQ(error, c.error);
        // The name was looked up lower-cased; id, metadata and picture came first.
        EXPECT_EQ(count_below(files(), "private_user/"), 3u) << ::testing::PrintToString(files());
    }
}

// An interrupt stops the walk before the next post and leaves the resume
// file; a later walk continues from it.
TEST_F(ProfileDownloadTest, UserInterruptStopsTheWalkWithItsResumeFile) {
    settings.download_videos = false;
    const Profile user = Profile::from_username(context(), fake::FAKE_USERNAME);
    ProfileDownloadOptions options;
    options.profile_pic = false;
    int posts_seen = 0;
    options.post_filter = [&](const Post&) {
        if (++posts_seen == 3)
            request_user_interrupt();
        return true;
    };
    EXPECT_THROW(download_profile(engine(), user, options), UserInterruptException);
    clear_user_interrupt();
    EXPECT_EQ(posts_seen, 3);
    const std::vector<std::string> names = files();
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& name) { return name.ends_with(".json.xz"); }),
              1)
        << ::testing::PrintToString(names);

    clear_log();
    options.post_filter = nullptr;
    download_profile(engine(), user, options);
    EXPECT_NE(output->logged.find("Resuming from "), std::string::npos);
    EXPECT_NE(output->logged.find("[ 4/30] "), std::string::npos) << output->logged;
    EXPECT_EQ(output->logged.find("[ 3/30] "), std::string::npos) << output->logged;
}

}  // namespace
}  // namespace fotowell::testing
