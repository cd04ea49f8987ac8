/*
 * Downloads posts from a fake service into a sandbox folder and checks the files, their times, the
 * log line, the stored errors and the requests made. JSON nodes describe a picture, a video and a
 * carousel, and SetUp serves a distinct body for each of their media addresses. A test adjusts
 * settings or answers first, then calls download(), which passes the node to download_post() with
 * the target alice. Tests that download repeatedly clear the folder, log or recorded requests in
 * between, because files already present change both the result and the log.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "download_test_fixture.hpp"
#include "fotowellpro/engine/post_download.hpp"
#include "fotowellpro/engine/story_downloads.hpp"
#include "fotowellpro/engine/title_pictures.hpp"
#include "fotowellpro/structures/post.hpp"
#include "fotowellpro/structures/story_item.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::Answer;
using fotowell::testing::POST_NAME;
using fotowell::testing::POST_TIME;
using fotowell::testing::PostFilesTest;

using Files = std::vector<std::string>;

std::string named(const std::string& suffix) {
    return POST_NAME + suffix;
}

// Each served body is different, so reading a saved file back shows which address it came from,
// not just that something was written.
class DownloadPostTest : public PostFilesTest {
  protected:
    void SetUp() override {
        PostFilesTest::SetUp();
        serve("/v/pic.jpg", "picture bytes");
        serve("/v/thumb.jpg", "thumbnail bytes");
        serve("/v/clip.mp4", "video bytes", "video/mp4");
        serve("/v/c1.jpg", "slide 1");
        serve("/v/c2.jpg", "slide 2 thumbnail");
        serve("/v/c2.mp4", "slide 2 video", "video/mp4");
        serve("/v/c3.jpg", "slide 3");
    }

    // The caption is a parameter so that two downloads of the same post can differ in nothing but
    // their text. The address carries a query to show that it is sent to the service but stays out
    // of the file name.
    Json picture_node(const std::string& caption = "Hello") const {
        return Json{{"shortcode", "Pic"},
                    {"id", "11"},
                    {"__typename", "GraphImage"},
                    {"is_video", false},
                    {"taken_at_timestamp", POST_TIME},
                    {"display_url", media("/v/pic.jpg?stp=1")},
                    {"caption", caption}};
    }
    // For a video, display_url is the thumbnail and video_url the clip. Both files share one stem
    // and differ only in extension, .jpg and .mp4.
    Json video_node() const {
        return Json{{"shortcode", "Vid"},
                    {"id", "12"},
                    {"__typename", "GraphVideo"},
                    {"is_video", true},
                    {"taken_at_timestamp", POST_TIME},
                    {"display_url", media("/v/thumb.jpg?stp=1")},
                    {"video_url", media("/v/clip.mp4?efg=1")},
                    {"caption", "Moving"}};
    }
    // Three slides; the second is a video.
    Json carousel_node(const std::string& caption = "Three") const {
        // Only a video slide gets a video_url; its display_url then serves as the thumbnail. Slide
        // 2 therefore yields two files, c2.jpg and c2.mp4.
        auto slide = [](bool video, const std::string& name) {
            Json node{{"is_video", video}, {"display_url", media("/v/" + name + ".jpg?stp=1")}};
            if (video)
                node["video_url"] = media("/v/" + name + ".mp4?efg=1");
            return Json{{"node", node}};
        };
        // The post's own display_url repeats the first slide, as a carousel's cover. It must not
        // lead to a second request for c1.jpg.
        return Json{{"shortcode", "Car"},
                    {"id", "13"},
                    {"__typename", "GraphSidecar"},
                    {"is_video", false},
                    {"taken_at_timestamp", POST_TIME},
                    {"display_url", media("/v/c1.jpg?stp=1")},
                    {"caption", caption},
                    {"edge_sidecar_to_children",
                     {{"edges",
                       Json::array({slide(false, "c1"), slide(true, "c2"), slide(false, "c3")})}}}};
    }

    // In these tests the result is false when a media file was already there, even if others were
    // fetched or the caption was rewritten. It is true otherwise, even when the switches leave
    // nothing to write.
    bool download(const Json& node) {
        return download_post(engine(), Post(context(), node), "alice");
    }
    std::string path(const std::string& suffix) const { return in_target(named(suffix)).string(); }
};

TEST_F(DownloadPostTest, PicturePost) {
    settings.save_metadata = true;
    EXPECT_TRUE(download(picture_node()));
    EXPECT_EQ(target_files(), (Files{named(".jpg"), named(".json"), named(".txt")}));
    EXPECT_EQ(read(path(".jpg")), "picture bytes");
    EXPECT_EQ(read(path(".txt")), "Hello\n");
    EXPECT_EQ(mtime_of(path(".jpg")), POST_TIME);
    EXPECT_EQ(mtime_of(path(".txt")), POST_TIME);
    // The space after the colon is part of the check, so JSON written in compact form would fail
    // it.
    EXPECT_NE(read(path(".json")).find("\"shortcode\": \"Pic\""), std::string::npos);
    // One post makes one log line: the picture's path, the caption in brackets, then json for the
    // metadata.
    EXPECT_EQ(output->logged, path(".jpg") + " [Hello] json \n");
    // ASSERT stops the test here if the count is off, since the next lines index the first
    // request.
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].path, "/v/pic.jpg");
    EXPECT_EQ(service.requests()[0].query, "stp=1");
}

TEST_F(DownloadPostTest, VideoPost) {
    EXPECT_TRUE(download(video_node()));
    EXPECT_EQ(target_files(), (Files{named(".jpg"), named(".mp4"), named(".txt")}));
    EXPECT_EQ(read(path(".jpg")), "thumbnail bytes");
    EXPECT_EQ(read(path(".mp4")), "video bytes");
    EXPECT_EQ(mtime_of(path(".mp4")), POST_TIME);
    // The caption is logged between the thumbnail and the video, so it is saved before the video
    // is finished.
    EXPECT_EQ(output->logged, path(".jpg") + " [Moving] " + path(".mp4") + " \n");
    // The video travels while the thumbnail is saved; nothing is asked twice.
    EXPECT_EQ(service.requests_to("/v/thumb.jpg").size(), 1u);
    EXPECT_EQ(service.requests_to("/v/clip.mp4").size(), 1u);
}

TEST_F(DownloadPostTest, CarouselWithOneVideo) {
    EXPECT_TRUE(download(carousel_node()));
    // Expected lists are in byte order, not in order of writing. A dot sorts before an underscore,
    // so the caption file comes ahead of the numbered slides.
    EXPECT_EQ(target_files(), (Files{named(".txt"), named("_1.jpg"), named("_2.jpg"),
                                     named("_2.mp4"), named("_3.jpg")}));
    EXPECT_EQ(read(path("_1.jpg")), "slide 1");
    EXPECT_EQ(read(path("_2.jpg")), "slide 2 thumbnail");
    EXPECT_EQ(read(path("_2.mp4")), "slide 2 video");
    EXPECT_EQ(read(path("_3.jpg")), "slide 3");
    EXPECT_EQ(mtime_of(path("_3.jpg")), POST_TIME);
    // Unlike a single video, a carousel logs its caption after the last slide.
    EXPECT_EQ(output->logged, path("_1.jpg") + " " + path("_2.jpg") + " " + path("_2.mp4") + " " +
                                  path("_3.jpg") + " [Three] \n");
    // Each slide's file travels while the one before is saved, and only once.
    for (const char* media_path : {"/v/c1.jpg", "/v/c2.jpg", "/v/c2.mp4", "/v/c3.jpg"})
        EXPECT_EQ(service.requests_to(media_path).size(), 1u) << media_path;
}

// What each switch combination writes; media files are always the post's.
TEST_F(DownloadPostTest, SwitchesDecideWhichFilesAreWritten) {
    using Setup = std::function<void(FotowellProSettings&)>;
    // Turning pictures off also drops video thumbnails. A single video still keeps its caption
    // then, but a carousel loses it and is left with _2.mp4 alone. Turning videos off leaves the
    // thumbnail of a video slide in place. A slide range keeps the original numbers, so 2-last
    // writes _2 and _3, not _1 and _2. With {filename} each slide is named by its own address
    // without a number, and the caption takes the first slide's name, c1.txt.
    struct Case {
        const char* name;
        int kind;  // 0 picture, 1 video, 2 carousel
        // Changes the default settings for this case only; the loop restores them before the next
        // one.
        Setup setup;
        // The whole content of the target folder, as paths relative to it. An empty list means
        // that not even a caption is written.
        Files files;
    } cases[] = {
        {"pictures off", 0, [](auto& s) { s.download_pictures = false; }, {}},
        {"picture captions off",
         0,
         [](auto& s) { s.download_pictures_txt = false; },
         {named(".jpg")}},
        {"video captions off",
         1,
         [](auto& s) { s.download_videos_txt = false; },
         {named(".jpg"), named(".mp4")}},
        {"picture captions off for a video",
         1,
         [](auto& s) { s.download_pictures_txt = false; },
         {named(".jpg"), named(".mp4"), named(".txt")}},
        {"no thumbnails",
         1,
         [](auto& s) { s.download_video_thumbnails = false; },
         {named(".mp4"), named(".txt")}},
        {"video without pictures",
         1,
         [](auto& s) { s.download_pictures = false; },
         {named(".mp4"), named(".txt")}},
        {"videos off", 1, [](auto& s) { s.download_videos = false; }, {named(".jpg")}},
        {"carousel without thumbnails",
         2,
         [](auto& s) { s.download_video_thumbnails = false; },
         {named(".txt"), named("_1.jpg"), named("_2.mp4"), named("_3.jpg")}},
        {"carousel without videos",
         2,
         [](auto& s) { s.download_videos = false; },
         {named(".txt"), named("_1.jpg"), named("_2.jpg"), named("_3.jpg")}},
        {"carousel without pictures",
         2,
         [](auto& s) { s.download_pictures = false; },
         {named("_2.mp4")}},
        {"slides 2-last",
         2,
         [](auto& s) { s.slide = "2-last"; },
         {named(".txt"), named("_2.jpg"), named("_2.mp4"), named("_3.jpg")}},
        {"last slide", 2, [](auto& s) { s.slide = "last"; }, {named(".txt"), named("_3.jpg")}},
        {"slide 2",
         2,
         [](auto& s) { s.slide = "2"; },
         {named(".txt"), named("_2.jpg"), named("_2.mp4")}},
        {"subfolders",
         0,
         [](auto& s) { s.post_subfolders = true; },
         {"Pic/" + named(".jpg"), "Pic/" + named(".txt")}},
        {"no caption pattern",
         0,
         [](auto& s) { s.post_metadata_txt_pattern = ""; },
         {named(".jpg")}},
        {"names from addresses",
         2,
         [](auto& s) { s.filename_pattern = "{filename}"; },
         {"c1.jpg", "c1.txt", "c2.jpg", "c2.mp4", "c3.jpg"}},
        {"prefixed names from addresses",
         0,
         [](auto& s) { s.filename_pattern = "{shortcode}_{filename}"; },
         {"Pic_pic.jpg", "Pic_pic.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset a switch turned off by one case would stay off for all later ones.
        default_settings();
        // Files left by the previous case would count as already downloaded and make download()
        // return false.
        std::filesystem::remove_all(sandbox_dir() / "alice");
        c.setup(settings);
        rebuild_engine();
        const Json node = c.kind == 0   ? picture_node()
                          : c.kind == 1 ? video_node()
                                        : carousel_node();
        EXPECT_TRUE(download(node));
        EXPECT_EQ(target_files(), c.files);
    }
}

TEST_F(DownloadPostTest, CaptionPatternIsTrimmedAndNotSanitized) {
    // The formatted text is trimmed at both ends and gets exactly one newline, so two spaces,
    // Hello and two newlines become Hello and one newline. Slashes stay as they are, since this is
    // file content and not a path. {filename} is not filled in, and a text that is blank after
    // trimming writes no file.
    struct Case {
        const char* pattern;
        std::optional<std::string> content;
    } cases[] = {
        {"{shortcode}: {filename}", "Pic: {filename}\n"},
        {"  {caption}\n\n", "Hello\n"},
        {"a/b: {caption}", "a/b: Hello\n"},
        {" \n ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        std::filesystem::remove_all(sandbox_dir() / "alice");
        settings.post_metadata_txt_pattern = c.pattern;
        rebuild_engine();
        EXPECT_TRUE(download(picture_node()));
        EXPECT_EQ(std::filesystem::exists(path(".txt")), c.content.has_value());
        // The blank case compares with an empty string, which relies on read() returning one for a
        // file that does not exist.
        EXPECT_EQ(read(path(".txt")), c.content.value_or(""));
    }
}

TEST_F(DownloadPostTest, SecondDownloadWritesNothingAndReportsWhatExists) {
    struct Case {
        Json node;
        // Each existing media path is followed by exists, and an identical caption by unchanged.
        // The order is the same as in a first download, so the video's path still comes after the
        // caption.
        std::string second_log;
    } cases[] = {
        {picture_node(), path(".jpg") + " exists [Hello] unchanged \n"},
        {video_node(), path(".jpg") + " exists [Moving] unchanged " + path(".mp4") + " exists \n"},
        {carousel_node(), path("_1.jpg") + " exists " + path("_2.jpg") + " exists " +
                              path("_2.mp4") + " exists " + path("_3.jpg") +
                              " exists [Three] unchanged \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node["__typename"].get<std::string>());
        std::filesystem::remove_all(sandbox_dir() / "alice");
        ASSERT_TRUE(download(c.node));
        // An untouched caption keeps whatever time it has.
        std::filesystem::last_write_time(path(".txt"),
                                         std::filesystem::file_time_type::clock::now());
        // The time is read back from the file rather than taken from the clock, because a file
        // system may store it more coarsely.
        const auto caption_time = std::filesystem::last_write_time(path(".txt"));
        const auto files = target_files();
        clear_log();
        // Clears the requests of the first download, so that the emptiness check below speaks only
        // of the second.
        service.clear_requests();

        EXPECT_FALSE(download(c.node));
        EXPECT_EQ(output->logged, c.second_log);
        EXPECT_TRUE(service.requests().empty());
        EXPECT_EQ(std::filesystem::last_write_time(path(".txt")), caption_time);
        EXPECT_EQ(target_files(), files);
    }
}

// A power loss can leave an empty file under a final name: every kind of
// media file takes it as missing and fetches it again, saying so, while a
// file with content is kept.
TEST_F(DownloadPostTest, AnEmptyMediaFileIsFetchedAgainAndAFullOneKept) {
    Answer portrait = Answer::text("portrait", 200, "image/jpeg");
    // The profile picture's name takes its date from this header. It is the same moment as
    // POST_TIME, 2024-01-02 03:04:05 UTC, which is why the expected file can be built on POST_NAME
    // like the others.
    portrait.header("Last-Modified", "Tue, 02 Jan 2024 03:04:05 GMT");
    serve("/v/pp.jpg", portrait);
    serve("/v/story.jpg", "story picture");
    // The story item has its address in a display_resources list instead of display_url, so this
    // case also covers that way of finding the media.
    const Json story_node{{"id", "77"},
                          {"__typename", "GraphStoryImage"},
                          {"is_video", false},
                          {"taken_at_timestamp", POST_TIME},
                          {"display_resources", {{{"src", media("/v/story.jpg?stp=1")}}}}};
    struct Case {
        const char* name;
        std::function<void()> download;
        // This file is created before the download, either empty or with content. Other files of
        // the same post are absent and may be fetched as well, so only requests for media_path are
        // counted.
        std::string file;
        const char* media_path;
        std::string fetched;
        // The profile picture is always asked for: its name comes from the answer.
        std::size_t requests_when_kept;
    } cases[] = {
        {"picture post", [&] { download(picture_node()); }, path(".jpg"), "/v/pic.jpg",
         "picture bytes", 0},
        {"video", [&] { download(video_node()); }, path(".mp4"), "/v/clip.mp4", "video bytes", 0},
        {"video thumbnail", [&] { download(video_node()); }, path(".jpg"), "/v/thumb.jpg",
         "thumbnail bytes", 0},
        {"carousel slide", [&] { download(carousel_node()); }, path("_2.mp4"), "/v/c2.mp4",
         "slide 2 video", 0},
        {"story item",
         [&] { download_storyitem(engine(), StoryItem(context(), story_node), "alice"); },
         path(".jpg"), "/v/story.jpg", "story picture", 0},
        {"profile picture",
         [&] {
             // No target name is passed here; the username Alice has to lead to the same folder as
             // the target alice.
             download_profilepic(
                 engine(),
                 Profile(context(), Json{{"username", "Alice"},
                                         {"id", 5},
                                         {"profile_pic_url_hd", media("/v/pp.jpg?x=1")}}));
         },
         path("_profile_pic.jpg"), "/v/pp.jpg", "portrait", 1},
    };
    // Each case runs twice, first with an empty file and then with one holding "kept". That text
    // matches no served body, so a file that was fetched again by mistake would be noticed.
    for (const auto& c : cases)
        for (const std::string stored : {"", "kept"}) {
            SCOPED_TRACE(std::string(c.name) + (stored.empty() ? ", empty" : ", full"));
            std::filesystem::remove_all(sandbox_dir() / "alice");
            write(c.file, stored);
            rebuild_engine();
            clear_log();
            service.clear_requests();
            c.download();
            EXPECT_EQ(read(c.file), stored.empty() ? c.fetched : stored);
            // An empty file must cost exactly one request. With a full file there is none, except
            // for the profile picture, which is requested once and then not written over the
            // stored one.
            EXPECT_EQ(service.requests_to(c.media_path).size(),
                      stored.empty() ? 1u : c.requests_when_kept);
            const std::string note = c.file + " is empty; fetching it again";
            // The note starts with the full path, so a message about another file of the same post
            // cannot match. The second search begins one character further on and finds only a
            // repeat.
            const std::size_t at = output->logged.find(note);
            EXPECT_EQ(at != std::string::npos, stored.empty()) << output->logged;
            if (at != std::string::npos) {
                EXPECT_EQ(output->logged.find(note, at + 1), std::string::npos) << "said twice";
            }
        }
}

TEST_F(DownloadPostTest, ChangedCaptionIsRotatedBeforeItIsRewritten) {
    ASSERT_TRUE(download(picture_node("First")));
    clear_log();
    EXPECT_FALSE(download(picture_node("Second")));
    // The old text is logged before updated and the new text after it. The picture exists already,
    // so the result is false although the caption file was rewritten.
    EXPECT_EQ(output->logged, path(".jpg") + " exists [First] updated [Second] \n");
    EXPECT_EQ(read(path(".txt")), "Second\n");
    // The earlier text is moved to a numbered file instead of being lost. The rotated name puts
    // _old_01 between stem and extension.
    EXPECT_EQ(read(path("_old_01.txt")), "First\n");
    EXPECT_EQ(target_files(), (Files{named(".jpg"), named(".txt"), named("_old_01.txt")}));
}

TEST_F(DownloadPostTest, CarouselAllPresentFetchesNothingButUpdatesTheCaption) {
    ASSERT_TRUE(download(carousel_node("Before")));
    clear_log();
    // Only the second download is to be measured; the first one has fetched all four media files.
    service.clear_requests();
    EXPECT_FALSE(download(carousel_node("After")));
    EXPECT_TRUE(service.requests().empty());
    // Every path appears once, so when the check for existing files succeeds, the slides are not
    // gone through again. The caption is still compared and updated afterwards.
    EXPECT_EQ(output->logged, path("_1.jpg") + " exists " + path("_2.jpg") + " exists " +
                                  path("_2.mp4") + " exists " + path("_3.jpg") +
                                  " exists [Before] updated [After] \n");
    EXPECT_EQ(read(path("_old_01.txt")), "Before\n");
}

TEST_F(DownloadPostTest, CarouselWithAMissingMiddleSlideFetchesOnlyThatOne) {
    // The stored texts differ from the served slide bodies, so the reads below show whether these
    // files were left alone.
    write(path("_1.jpg"), "kept 1");
    write(path("_3.jpg"), "kept 3");
    // The result is false although two files are fetched, because other slides were already there.
    EXPECT_FALSE(download(carousel_node()));
    // The first check logs slide 1 and stops at slide 2, which is missing, so slide 3 is not
    // mentioned yet. The download proper then starts over from slide 1, which is why that path is
    // logged twice.
    EXPECT_EQ(output->logged, path("_1.jpg") + " exists " +  // the all-present test
                                  path("_1.jpg") + " exists " + path("_2.jpg") + " " +
                                  path("_2.mp4") + " " + path("_3.jpg") + " exists [Three] \n");
    EXPECT_EQ(read(path("_1.jpg")), "kept 1");
    EXPECT_EQ(read(path("_2.mp4")), "slide 2 video");
    // The two requests are slide 2's thumbnail and its video.
    EXPECT_EQ(media_requests(), 2u);
}

TEST_F(DownloadPostTest, PicturesOffStillWritesLocationAndMetadata) {
    settings.download_pictures = false;
    settings.download_geotags = true;
    settings.save_metadata = true;
    log_in();
    Json node = picture_node();
    node["location"] =
        Json{{"id", 7},      {"name", "Berlin"}, {"slug", "berlin"}, {"has_public_page", true},
             {"lat", 52.52}, {"lng", 13.405}};
    EXPECT_TRUE(download(node));
    // Neither the picture nor its caption is written, yet the location and metadata files do not
    // depend on the picture switch.
    EXPECT_EQ(target_files(), (Files{named(".json"), named("_location.txt")}));
    // The first line is the place name, the second a map address that has latitude and longitude
    // twice, as q and as ll, here 52.52,13.405 both times.
    EXPECT_EQ(read(path("_location.txt")),
              "Berlin\nhttps://maps.google.com/maps?q=52.52,13.405&ll=52.52,13.405\n");
    EXPECT_EQ(mtime_of(path("_location.txt")), POST_TIME);
    EXPECT_EQ(output->logged, "geo json \n");
    EXPECT_EQ(media_requests(), 0u);
}

TEST_F(DownloadPostTest, VideoWithoutAddressSavesTheRestAndReportsIt) {
    Json node = video_node();
    node.erase("video_url");
    // The service's answer repeats the node after video_url was erased, under another typename.
    // Asking for the full post therefore yields no address either, and the video has to be
    // skipped.
    Json media = node;
    media["__typename"] = "XDTGraphVideo";
    service.on("POST", "/graphql/query",
               Answer::json(R"({"data": {"xdt_shortcode_media": )" + media.dump() +
                            R"(}, "status": "ok"})"));
    EXPECT_TRUE(download(node));
    EXPECT_EQ(target_files(), (Files{named(".jpg"), named(".txt")}));
    EXPECT_EQ(output->logged, path(".jpg") + " [Moving] \n");
    ASSERT_FALSE(output->errors.empty());
    // Only the last error is compared, so messages stored before it would not fail the test.
    EXPECT_EQ(output->errors.back(), "Warning: <Post Vid> has no video address; video skipped");
    // The skipped video does not throw; it is kept as a stored error while download() still
    // returns true.
    EXPECT_TRUE(engine().has_stored_errors());
}

TEST_F(DownloadPostTest, ThumbnailFailureIsStoredAndTheVideoStillComes) {
    // Serving the same path again replaces the answer from SetUp.
    serve("/v/thumb.jpg", Answer::text("gone", 403));
    EXPECT_TRUE(download(video_node()));
    EXPECT_EQ(target_files(), (Files{named(".mp4"), named(".txt")}));
    ASSERT_EQ(output->errors.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the wording of the cause open.
    EXPECT_EQ(output->errors[0].rfind("Video thumbnail of <Post Vid>: ", 0), 0u)
        << output->errors[0];
}

TEST_F(DownloadPostTest, MediaFailurePassesUp) {
    serve("/v/pic.jpg", Answer::text("gone", 404));
    // A failed thumbnail is only recorded, but a failed picture is the post itself and throws. The
    // folder stays empty: there is no partial picture, and the caption is not written after the
    // failure.
    EXPECT_THROW(download(picture_node()), ConnectionException);
    EXPECT_TRUE(target_files().empty());
}

TEST_F(DownloadPostTest, UnknownTypeIsReportedWithoutMedia) {
    Json node = picture_node();
    node["__typename"] = "GraphReel";
    // An unknown type costs only the media. The caption is still saved, the result is true, and
    // the typename is reported in a warning.
    EXPECT_TRUE(download(node));
    EXPECT_EQ(output->errors,
              (std::vector<std::string>{"Warning: <Post Pic> has unknown typename: GraphReel"}));
    EXPECT_EQ(media_requests(), 0u);
    EXPECT_EQ(target_files(), (Files{named(".txt")}));
}

// Every value from the service that a path is built from, however hostile,
// names files below the target folder only.
TEST_F(DownloadPostTest, OutsideValuesNeverLeadOutOfTheTargetFolder) {
    // At 300 characters this exceeds the 255 that common file systems allow for one name.
    const std::string long_name(300, 'n');
    // The values cover steps upwards, an absolute path, both kinds of slash, an empty value, an
    // embedded NUL and names that are too long. The NUL string is given its length of 10, since
    // otherwise it would end at the NUL and be just "a".
    const std::vector<std::string> hostile = {"..",
                                              "../../x",
                                              (sandbox_dir() / "abs").string(),
                                              "a/b",
                                              "a\\b",
                                              "",
                                              std::string("a\0/../../x", 10),
                                              long_name,
                                              "../../" + long_name};
    using Apply = std::function<void(FotowellProSettings&, Json&, const std::string&)>;
    // Each route carries the outside value into a different part of the path: the subfolder, the
    // file name through the owner's profile, or the extension taken from the answer's content
    // type.
    const std::vector<std::pair<const char*, Apply>> routes = {
        {"shortcode folder",
         [](FotowellProSettings& s, Json& node, const std::string& value) {
             s.post_subfolders = true;
             node["shortcode"] = value;
         }},
        {"chain of names",
         [](FotowellProSettings& s, Json& node, const std::string& value) {
             s.filename_pattern = "{date_utc}_{owner_profile.username}";
             node["owner"] = Json{{"id", "5"}, {"username", value}};
         }},
        {"content type",
         [this](FotowellProSettings&, Json& node, const std::string& value) {
             serve("/v/typed.jpg", "typed bytes", "image/" + value);
             node["display_url"] = media("/v/typed.jpg?stp=1");
         }},
    };
    const std::filesystem::path target = sandbox_dir() / "alice";
    for (bool windows : {false, true})
        for (const auto& [route, apply] : routes)
            for (const std::string& value : hostile) {
                // The view makes this compare the text; two plain char pointers would be compared
                // by address.
                if (std::string_view(route) == "content type" &&
                    value.find('\0') != std::string::npos)
                    continue;  // not a valid header value
                // Dumping the value as JSON escapes the NUL and the backslash, so the label stays
                // readable in a failure message.
                const std::string label =
                    std::string(route) + " " + Json(value).dump() + (windows ? " windows" : "");
                // The previous route may have left subfolders on or a changed file name pattern,
                // so every round starts from the defaults.
                default_settings();
                settings.sanitize_paths = windows;
                Json node = picture_node();
                apply(settings, node, value);
                rebuild_engine();
                // The comparison below works both ways: the values of 300 and 306 characters have
                // to fail, and every other one, including the empty value, has to succeed.
                bool failed = false;
                try {
                    download(node);
                } catch (const std::exception&) {
                    failed = true;
                }
                // Only a name too long for the file system may fail the download.
                EXPECT_EQ(failed, value.size() > 255) << label;
                // The walk covers the whole sandbox and not just the target folder, so a file
                // placed beside the target is found too. It also runs after a failed download, to
                // look at whatever that left behind.
                for (const auto& entry :
                     std::filesystem::recursive_directory_iterator(sandbox_dir())) {
                    if (entry.is_directory())
                        continue;
                    // The path is taken relative to the target: alice/x.jpg gives x.jpg, while
                    // abs/x.jpg gives ../abs/x.jpg and is caught by its leading dots.
                    const std::string inside =
                        std::filesystem::relative(entry.path(), target).string();
                    EXPECT_FALSE(inside.empty() || inside.rfind("..", 0) == 0)
                        << label << ": " << entry.path();
                }
                // Empties the sandbox but keeps the folder itself, so that no file from this value
                // is taken as existing, or as misplaced, in the next round.
                for (const auto& entry : std::filesystem::directory_iterator(sandbox_dir()))
                    std::filesystem::remove_all(entry.path());
            }
}

}  // namespace
}  // namespace fotowellpro
