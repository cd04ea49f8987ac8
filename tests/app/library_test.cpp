/*
 * Checks how saved files are grouped into posts and how the service pages through them, first by
 * calling app::group_posts on made-up names and then over HTTP. The HTTP tests write small files
 * into a sandbox, give each a chosen modification time, ask the running service for a folder and
 * compare the answer with what was written. A post's date and its place in the newest-first list
 * come from those times.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "api_client.hpp"
#include "app/post_library.hpp"
#include "running_service.hpp"
#include "support/sandbox.hpp"

namespace fs = std::filesystem;

namespace fotowell::testing {
namespace {

using Json = nlohmann::ordered_json;

// The slides of a post as "picture|video" texts, "-" for none.
std::vector<std::string> slides_of(const app::LibraryPost& post) {
    std::vector<std::string> slides;
    for (const auto& slide : post.slides)
        slides.push_back(slide.picture.value_or("-") + "|" + slide.video.value_or("-"));
    return slides;
}

TEST(GroupPosts, EachPostsFilesGoTogetherNewestFirst) {
    const std::vector<app::LibraryFile> files = {
        {"2024-01-01_10-00-00_UTC.jpg", 100},
        {"2024-01-01_10-00-00_UTC.txt", 100},
        {"2024-01-01_10-00-00_UTC_old_01.txt", 50},
        {"2024-01-01_10-00-00_UTC_location.txt", 100},
        {"2024-01-01_10-00-00_UTC_comments.json", 100},
        {"2024-01-01_10-00-00_UTC.json.xz", 100},
        {"2024-01-02_10-00-00_UTC.mp4", 200},
        {"2024-01-02_10-00-00_UTC.jpg", 200},
        {"2024-01-03_10-00-00_UTC_1.jpg", 300},
        {"2024-01-03_10-00-00_UTC_2.jpg", 300},
        {"2024-01-03_10-00-00_UTC_2.mp4", 300},
        {"2024-01-03_10-00-00_UTC_10.jpg", 300},
        {"2024-01-03_10-00-00_UTC.txt", 300},
        // A name that ends in digits by itself is no slide.
        {"holiday_2023.jpg", 150},
        {"iterator_abc123.json.xz", 400},
        {"fake_user_id", 400},
        {"notes.pdf", 400},
    };
    const auto posts = app::group_posts(files);
    // Seventeen names give four posts. The last three form none, although their date of 400 would
    // put them at the top, and _old_01.txt with date 50 starts no post either.
    ASSERT_EQ(posts.size(), 4u);

    EXPECT_EQ(posts[0].key, "2024-01-03_10-00-00_UTC");
    EXPECT_TRUE(posts[0].is_carousel());
    // Both files numbered 2 share one slide, and the slides follow their numbers: sorted as text,
    // _10 would come before _2.
    EXPECT_EQ(
        slides_of(posts[0]),
        (std::vector<std::string>{"2024-01-03_10-00-00_UTC_1.jpg|-",
                                  "2024-01-03_10-00-00_UTC_2.jpg|2024-01-03_10-00-00_UTC_2.mp4",
                                  "2024-01-03_10-00-00_UTC_10.jpg|-"}));
    EXPECT_EQ(posts[0].caption, "2024-01-03_10-00-00_UTC.txt");

    EXPECT_EQ(posts[1].key, "2024-01-02_10-00-00_UTC");
    EXPECT_TRUE(posts[1].has_video());
    EXPECT_FALSE(posts[1].is_carousel());
    EXPECT_EQ(
        slides_of(posts[1]),
        (std::vector<std::string>{"2024-01-02_10-00-00_UTC.jpg|2024-01-02_10-00-00_UTC.mp4"}));
    EXPECT_EQ(posts[1].caption, std::nullopt);

    // The key keeps _2023, where a slide number would have been cut off. Date 150 places the post
    // between 200 and 100; ordered by key it would sit at one end.
    EXPECT_EQ(posts[2].key, "holiday_2023");
    EXPECT_EQ(posts[2].date, 150);

    const auto& full = posts[3];
    EXPECT_EQ(full.key, "2024-01-01_10-00-00_UTC");
    EXPECT_EQ(slides_of(full), (std::vector<std::string>{"2024-01-01_10-00-00_UTC.jpg|-"}));
    EXPECT_EQ(full.caption, "2024-01-01_10-00-00_UTC.txt");
    EXPECT_EQ(full.location, "2024-01-01_10-00-00_UTC_location.txt");
    EXPECT_EQ(full.comments, "2024-01-01_10-00-00_UTC_comments.json");
    EXPECT_EQ(full.metadata, "2024-01-01_10-00-00_UTC.json.xz");
}

void write(const fs::path& path, const std::string& text, std::int64_t seconds) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary that closes at the end of this statement, so no late flush can
    // move the time set below.
    std::ofstream(path, std::ios::binary) << text;
    // last_write_time takes file_clock time, whose epoch may differ from the Unix one, so the Unix
    // seconds are converted first.
    const auto when =
        std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds)));
    fs::last_write_time(path, when);
}

// Runs a service whose download directory is Fotowell inside the sandbox, so a test can put files
// beside it that lie outside the library. Client and service are released before the base class
// tears down.
class LibraryApiTest : public Sandbox {
  protected:
    void SetUp() override {
        Sandbox::SetUp();
        root = sandbox_dir() / "Fotowell";
        app::LocalService::Options opts = sandboxed_options(sandbox_dir());
        opts.runtime.download_dir = root;
        service = std::make_unique<RunningService>(opts);
        client = std::make_unique<httplib::Client>(service->client());
    }
    void TearDown() override {
        client.reset();
        service.reset();
        Sandbox::TearDown();
    }
    // The query goes out as given, so callers encode it: a bare # in #cats would start a fragment,
    // hence %23cats.
    ApiAnswer page(const std::string& query) {
        return api_get(*client, "/api/library/posts?" + query);
    }

    fs::path root;
    std::unique_ptr<RunningService> service;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(LibraryApiTest, APageOfPostsWithTheirFilesAndCaptionStart) {
    const fs::path dir = root / "#cats";
    write(dir / "2024-01-01_10-00-00_UTC.jpg", "p", 1704103200);
    write(dir / "2024-01-01_10-00-00_UTC.txt", "  A grey Cat\nsecond line\n", 1704103200);
    write(dir / "2024-01-01_10-00-00_UTC_location.txt", "Oslo\nhttps://maps\n", 1704103200);
    write(dir / "2024-01-02_10-00-00_UTC.mp4", "v", 1704189600);
    write(dir / "2024-01-02_10-00-00_UTC.jpg", "t", 1704189600);
    write(dir / "2024-01-02_10-00-00_UTC.txt", std::string(400, 'x') + "é", 1704189600);

    const ApiAnswer answer = page("folder=%23cats");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.body["total"], 2);
    EXPECT_EQ(answer.body["path"], fs::weakly_canonical(dir).string());
    const Json& video = answer.body["posts"][0];
    EXPECT_EQ(video["kind"], "video");
    EXPECT_EQ(video["date"], 1704189600);
    EXPECT_EQ(video["slides"], Json::parse(R"([{"picture": "#cats/2024-01-02_10-00-00_UTC.jpg",
                                                "video": "#cats/2024-01-02_10-00-00_UTC.mp4"}])"));
    // Only the start is sent: of 400 x and one é, 300 x remain and … marks the cut.
    EXPECT_EQ(video["caption"], std::string(300, 'x') + "…");
    const Json& picture = answer.body["posts"][1];
    EXPECT_EQ(picture["kind"], "picture");
    EXPECT_EQ(picture["caption"], "A grey Cat\nsecond line");
    EXPECT_EQ(picture["caption_path"], "#cats/2024-01-01_10-00-00_UTC.txt");
    EXPECT_EQ(picture["location_path"], "#cats/2024-01-01_10-00-00_UTC_location.txt");
    // operator[] on a const Json needs the key to exist, so a post without metadata must carry an
    // explicit null.
    EXPECT_EQ(picture["metadata_path"], nullptr);

    // The caption filter ignores case, and pages count what it kept.
    const ApiAnswer filtered = page("folder=%23cats&q=%20CAT%20");
    // The query decodes to CAT with a blank on either side, while the caption has a line break
    // after Cat; it matches only once the blanks are trimmed.
    EXPECT_EQ(filtered.body["total"], 1);
    EXPECT_EQ(filtered.body["posts"][0]["key"], "2024-01-01_10-00-00_UTC");
    EXPECT_EQ(page("folder=%23cats&q=dog").body["posts"], Json::array());

    EXPECT_EQ(api_get(*client, "/api/library/folders").body,
              Json::parse(R"([{"name": "#cats", "posts": 2}])"));
}

// A caption name that is a link (to the session file, say) or a pipe gives no
// caption and matches no search, and never blocks the answer.
TEST_F(LibraryApiTest, CaptionsAreReadOnlyFromFilesOfTheirOwn) {
    const fs::path dir = root / "alice";
    write(sandbox_dir() / "session-alice", "sessionid=secret", 1704103200);
    write(dir / "2024-01-01_10-00-00_UTC.jpg", "p", 1704103200);
    fs::create_symlink(sandbox_dir() / "session-alice", dir / "2024-01-01_10-00-00_UTC.txt");
    write(dir / "2024-01-02_10-00-00_UTC.jpg", "p", 1704189600);
    // Opening a pipe for reading waits until someone opens it for writing, and nobody does here; a
    // plain read would hang the request.
    ASSERT_EQ(::mkfifo((dir / "2024-01-02_10-00-00_UTC.txt").c_str(), 0600), 0);

    const ApiAnswer answer = page("folder=alice");
    ASSERT_EQ(answer.status, 200) << answer.body;
    ASSERT_EQ(answer.body["total"], 2);
    for (const Json& post : answer.body["posts"])
        EXPECT_EQ(post["caption"], "") << post.dump();
    // The word stands only in the linked file, so a hit would show that the search followed the
    // link.
    EXPECT_EQ(page("folder=alice&q=secret").body["total"], 0);
}

TEST_F(LibraryApiTest, LargeFoldersComeInPagesOfAtMost200) {
    for (int i = 0; i < 450; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "post_%04d.jpg", i);
        write(root / name, "p", 1700000000 + i);
    }
    struct Case {
        const char* query;
        std::size_t count;
        const char* first;
    };
    // Newest first, position p holds post 449 - p: offset 200 starts at post_0249, and offset 400
    // leaves 450 - 400 = 50 posts. A limit of 500 is cut to 200, and an offset equal to the total
    // gives an empty page, not an error. Files directly in the download directory go by the name
    // Root.
    for (const Case& c : {Case{"folder=Root", 200, "post_0449"},
                          Case{"folder=Root&offset=200&limit=500", 200, "post_0249"},
                          Case{"folder=Root&offset=400", 50, "post_0049"},
                          Case{"folder=Root&offset=10&limit=3", 3, "post_0439"},
                          Case{"folder=Root&offset=450", 0, nullptr}}) {
        const ApiAnswer answer = page(c.query);
        ASSERT_EQ(answer.status, 200) << c.query;
        EXPECT_EQ(answer.body["total"], 450) << c.query;
        EXPECT_EQ(answer.body["posts"].size(), c.count) << c.query;
        if (c.first) {
            EXPECT_EQ(answer.body["posts"][0]["key"], c.first) << c.query;
        }
    }
}

TEST_F(LibraryApiTest, FoldersOutsideOrMissingAreRefused) {
    fs::create_directories(root / "natgeo");
    // The folder exists and holds a picture, so the 403 below comes from where it lies, not from
    // its absence.
    write(sandbox_dir() / "secret" / "a.jpg", "p", 1);
    struct Case {
        const char* query;
        int status;
    };
    // An empty folder value is refused with 403, while leaving the parameter out gives 422. natgeo
    // exists, so its two cases fail on the numbers alone.
    for (const Case& c :
         {Case{"folder=..%2Fsecret", 403}, Case{"folder=%2Ftmp", 403}, Case{"folder=", 403},
          Case{"folder=missing", 404}, Case{"folder=natgeo&offset=-1", 422},
          Case{"folder=natgeo&limit=x", 422}, Case{"", 422}}) {
        const ApiAnswer answer = page(c.query);
        EXPECT_EQ(answer.status, c.status) << c.query;
        EXPECT_TRUE(answer.body.contains("detail")) << c.query;
    }
    EXPECT_EQ(page("folder=natgeo").body["total"], 0);
}

}  // namespace
}  // namespace fotowell::testing
