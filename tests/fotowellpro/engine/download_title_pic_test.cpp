/*
 * Downloads profile and hashtag pictures from a fake media host and checks the resulting file
 * name, bytes, modification time and log line. The date in the name comes from the Last-Modified
 * header of the answer, so even a picture that is already stored costs one request. Settings have
 * to be changed before the first call that builds the engine, while answers can be registered at
 * any time before the download that uses them.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "download_test_fixture.hpp"
#include "fotowellpro/engine/title_pictures.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::Answer;
using fotowell::testing::DownloadTest;
using fotowell::testing::POST_TIME;

// The same instant as POST_TIME in HTTP date form; PICTURE spells it again as the file name
// prefix, so the two constants must change together.
constexpr const char* MODIFIED = "Tue, 02 Jan 2024 03:04:05 GMT";
constexpr const char* PICTURE = "2024-01-02_03-04-05_UTC_profile_pic.jpg";

class TitlePicTest : public DownloadTest {
  protected:
    // A null modified leaves the header out altogether. A second call replaces the answer of the
    // first, which is how a test publishes a newer picture.
    void serve_picture(const std::string& bytes, const char* modified = MODIFIED) {
        Answer answer = Answer::text(bytes, 200, "image/jpeg");
        if (modified)
            answer.header("Last-Modified", modified);
        serve("/v/pp.jpg", answer);
    }
    // Calls context(), which builds the engine if there is none yet. The capital in "Alice"
    // matters: the tests look in the folder "alice", so the target name has to be lower-cased on
    // the way.
    Profile alice() {
        return Profile(context(), Json{{"username", "Alice"},
                                       {"id", 5},
                                       {"profile_pic_url_hd", media("/v/pp.jpg?stp=1")}});
    }
};

TEST_F(TitlePicTest, ProfilePictureIsNamedAndDatedByLastModified) {
    serve_picture("portrait");
    download_profilepic(engine(), alice());
    EXPECT_EQ(target_files(), (std::vector<std::string>{PICTURE}));
    EXPECT_EQ(read(in_target(PICTURE)), "portrait");
    EXPECT_EQ(mtime_of(in_target(PICTURE)), POST_TIME);
    EXPECT_EQ(output->logged, in_target(PICTURE).string() + " \n");
}

TEST_F(TitlePicTest, WithoutLastModifiedTheNameHasNoDateAndTheFileKeepsItsWritingTime) {
    serve_picture("portrait", nullptr);
    const auto before = std::chrono::system_clock::now() - std::chrono::seconds(5);
    download_profilepic(engine(), alice());
    EXPECT_EQ(target_files(), (std::vector<std::string>{"_UTC_profile_pic.jpg"}));
    EXPECT_EQ(read(in_target("_UTC_profile_pic.jpg")), "portrait");
    EXPECT_GE(mtime_of(in_target("_UTC_profile_pic.jpg")),
              std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count());
}

// Anonymous downloads keep a stored file by name alone, even 3 bytes against the served 8. When
// logged in, the stored size must be at least the served one: 8 and 20 are kept, 3 is replaced.
TEST_F(TitlePicTest, PresentPictureIsKeptByNameOrBySizeWhenLoggedIn) {
    struct Case {
        const char* name;
        bool logged_in;
        std::size_t stored_size;
        bool kept;
    } cases[] = {
        {"anonymous, smaller file", false, 3, true},
        {"logged in, same size", true, 8, true},
        {"logged in, larger file", true, 20, true},
        {"logged in, smaller file", true, 3, false},
    };
    serve_picture("portrait");  // 8 bytes
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with an empty log and no login left from the case before.
        rebuild_engine();
        if (c.logged_in)
            log_in();
        const std::string stored(c.stored_size, 's');
        write(in_target(PICTURE), stored);
        service.clear_requests();

        download_profilepic(engine(), alice());
        EXPECT_EQ(service.requests().size(), 1u);
        EXPECT_EQ(read(in_target(PICTURE)), c.kept ? stored : "portrait");
        EXPECT_EQ(output->logged,
                  in_target(PICTURE).string() + (c.kept ? " already exists\n" : " \n"));
    }
}

TEST_F(TitlePicTest, NewerPictureGetsANewNameBesideTheOld) {
    serve_picture("old portrait");
    download_profilepic(engine(), alice());
    serve_picture("new portrait", "Wed, 03 Jan 2024 10:00:00 GMT");
    download_profilepic(engine(), alice());
    EXPECT_EQ(target_files(),
              (std::vector<std::string>{PICTURE, "2024-01-03_10-00-00_UTC_profile_pic.jpg"}));
    EXPECT_EQ(read(in_target("2024-01-03_10-00-00_UTC_profile_pic.jpg")), "new portrait");
    EXPECT_EQ(read(in_target(PICTURE)), "old portrait");
}

TEST_F(TitlePicTest, HashtagPictureGoesToTheHashtagFolder) {
    serve_picture("tag picture");
    download_hashtag_profilepic(
        engine(),
        Hashtag(context(), Json{{"name", "Cats"}, {"profile_pic_url", media("/v/pp.jpg")}}));
    const auto file = sandbox_dir() / "#cats" / PICTURE;
    EXPECT_EQ(read(file), "tag picture");
    EXPECT_EQ(output->logged, file.string() + " \n");
}

// The date is well formed but not in HTTP form. Three attempts are allowed and one request is
// made, so a parsing error is not treated as a connection failure.
TEST_F(TitlePicTest, MalformedLastModifiedFailsWithoutRetry) {
    settings.max_connection_attempts = 3;
    serve_picture("portrait", "2024-01-02 03:04:05");
    EXPECT_THROW(download_profilepic(engine(), alice()), std::invalid_argument);
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_TRUE(target_files().empty());
}

TEST_F(TitlePicTest, ConnectionFailuresAreRetried) {
    settings.max_connection_attempts = 2;
    // Answers registered this way are used up in order: the 503 meets the first attempt, the
    // picture the second.
    service.on("GET", "/v/pp.jpg", Answer::text("busy", 503));
    Answer good = Answer::text("portrait", 200, "image/jpeg");
    good.header("Last-Modified", MODIFIED);
    service.on("GET", "/v/pp.jpg", good);
    download_profilepic(engine(), alice());
    EXPECT_EQ(service.requests().size(), 2u);
    EXPECT_EQ(read(in_target(PICTURE)), "portrait");
}

}  // namespace
}  // namespace fotowellpro
