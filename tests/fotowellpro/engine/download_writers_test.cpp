/*
 * Checks the functions that write the files of one post: media, caption, location and metadata.
 * Two pure helpers choose a media file's extension, first from the address and then from the
 * served content type. The writers take a base path without extension, append their own suffix,
 * and log short pieces ending in a space, so that several of them can share one line. Fixtures
 * build on one another and add only the target folder and that base path. As in the base fixture,
 * settings take effect when the engine is first built.
 */
#include <gtest/gtest.h>

#include "download_test_fixture.hpp"
#include "fotowellpro/engine/caption_file.hpp"
#include "fotowellpro/engine/download_pic.hpp"
#include "fotowellpro/engine/location_file.hpp"
#include "fotowellpro/engine/metadata_file.hpp"
#include "fotowellpro/structures/post.hpp"
#include "fotowellpro/structures/structure_files.hpp"
#include "support/python_oracle.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::Answer;
using fotowell::testing::DownloadTest;
using fotowell::testing::POST_TIME;

// The moment of POST_TIME as the type the writers take, so that file times can be compared with
// POST_TIME directly.
const DateTime POST_INSTANT = utc_from_timestamp(static_cast<double>(POST_TIME));

// Lower-case letters between a dot and a question mark win, and the first such place counts. With
// no match the last three characters are taken as they are, so "a.webp" without a query gives
// "ebp". In "a.?x" the match is there but empty. A slash among the three characters becomes
// U+2215, which keeps the result from adding a path component.
TEST(NominalExtension, FirstExtensionBeforeAQueryElseTheLastThreeCharacters) {
    struct Case {
        const char* url;
        const char* extension;
    } cases[] = {
        {"https://h/v/a.jpg?stp=1&x=.png?", "jpg"},
        {"https://h/v/a.mp4?x=1", "mp4"},
        {"https://h.x/v/a.webp", "ebp"},
        {"https://h/v/A.JPG?x", "G?x"},  // upper case is no extension
        {"https://h/v/a.?x", ""},
        {"https://h/v/x/..", "\u2215.."},  // never a way up
        {"https://h/v/x.a/b", "a\u2215b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nominal_extension(c.url), c.extension) << c.url;
}

// Parameters after the semicolon are dropped and an empty type gives no extension, not even a dot.
// For the subtype ".." a dot is replaced by U+2024, so no run of plain dots reaches the file name.
TEST(ContentTypeExtension, SubtypeLowerCasedWithJpegShortened) {
    struct Case {
        const char* type;
        const char* extension;
    } cases[] = {{"image/jpeg", ".jpg"},
                 {"video/mp4", ".mp4"},
                 {"image/webp", ".webp"},
                 {"Image/JPEG; charset=x", ".jpg"},
                 {"application/octet-stream", ".octet-stream"},
                 {"image/..", ".\u2024."},
                 {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(content_type_extension(c.type), c.extension) << c.type;
}

class DownloadPicTest : public DownloadTest {
  protected:
    // Ends in the bare stem "P"; the functions under test add the rest, for example "_1" and
    // ".jpg" for "P_1.jpg".
    std::string base() const { return (sandbox_dir() / "alice" / "P").string(); }
    // The base SetUp() comes first, since the folder is created below the sandbox. Making it here
    // lets the tests call the writers directly, without the steps of a whole post download.
    void SetUp() override {
        DownloadTest::SetUp();
        std::filesystem::create_directories(sandbox_dir() / "alice");
    }
};

// Each address ends in ".jpg", so the names "P_2.mp4" and "P_3.webp" can only come from the
// content type.
TEST_F(DownloadPicTest, ServedTypeNamesTheFileWhichIsDatedAndLogged) {
    struct Case {
        const char* type;
        const char* file;
    } cases[] = {{"image/jpeg", "P_1.jpg"}, {"video/mp4", "P_2.mp4"}, {"image/webp", "P_3.webp"}};
    int number = 0;
    for (const auto& c : cases) {
        const std::string path = "/v/m" + std::to_string(++number) + ".jpg";
        serve(path, std::string("bytes of ") + c.file, c.type);
        // Also builds the engine on the first round; output is null until then.
        clear_log();
        EXPECT_TRUE(download_pic(engine(), base(), media(path + "?stp=1"), POST_INSTANT,
                                 std::to_string(number)));
        const auto written = in_target(c.file);
        EXPECT_EQ(read(written), std::string("bytes of ") + c.file);
        EXPECT_EQ(mtime_of(written), POST_TIME);
        EXPECT_EQ(output->logged, written.string() + " ") << c.type;
        clear_log();
    }
    EXPECT_EQ(target_files(), (std::vector<std::string>{"P_1.jpg", "P_2.mp4", "P_3.webp"}));
}

// The empty content type yields no extension, so the "mp4" found in the address before the query
// is used.
TEST_F(DownloadPicTest, WithoutContentTypeTheNominalNameIsUsed) {
    service.on("GET", "/v/m.mp4", Answer::text("video", 200, ""));
    EXPECT_TRUE(download_pic(engine(), base(), media("/v/m.mp4?x=1"), POST_INSTANT));
    EXPECT_EQ(read(in_target("P.mp4")), "video");
}

// The name derived from the address is tested before anything is fetched. A match returns false
// and makes no request, which spares traffic when a download is repeated.
TEST_F(DownloadPicTest, ExistingNominalNameSkipsTheRequest) {
    write(in_target("P.jpg"), "old");
    serve("/v/m.jpg", "new");
    EXPECT_FALSE(download_pic(engine(), base(), media("/v/m.jpg?x"), POST_INSTANT));
    EXPECT_EQ(output->logged, in_target("P.jpg").string() + " exists ");
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(read(in_target("P.jpg")), "old");
}

// Here "P.jpg" is absent, so the request goes out, and only the answer reveals that the real name
// is "P.webp". The existing file wins, and the listing shows that no temporary file stays behind.
TEST_F(DownloadPicTest, ExistingServedNameIsKept) {
    write(in_target("P.webp"), "old");
    serve("/v/m.jpg", "new", "image/webp");
    EXPECT_FALSE(download_pic(engine(), base(), media("/v/m.jpg?x"), POST_INSTANT));
    EXPECT_EQ(output->logged, in_target("P.webp").string() + " exists ");
    EXPECT_EQ(read(in_target("P.webp")), "old");
    EXPECT_EQ(target_files(), (std::vector<std::string>{"P.webp"}));
}

// Bytes go to the nominal name plus ".temp" first, so a transfer cut short cannot be taken for a
// finished picture by the next existence check.
TEST_F(DownloadPicTest, BrokenTransferLeavesOnlyTheTemporaryFile) {
    service.on("GET", "/v/m.jpg", Answer::broken_picture());
    EXPECT_THROW(download_pic(engine(), base(), media("/v/m.jpg?x"), POST_INSTANT),
                 ConnectionException);
    EXPECT_EQ(target_files(), (std::vector<std::string>{"P.jpg.temp"}));
    EXPECT_EQ(service.requests().size(), 1u);
}

class RetriedDownloadTest : public DownloadPicTest {};

// The first attempt leaves "P.jpg.temp" behind. The second has to start that file afresh rather
// than append to it, or the result would hold more than "whole". The failed attempt is still
// reported once, with the retry note.
TEST_F(RetriedDownloadTest, SecondAttemptReplacesTheLeftoverTemporaryFile) {
    settings.max_connection_attempts = 2;
    service.on("GET", "/v/m.jpg", Answer::broken_picture());
    service.on("GET", "/v/m.jpg", Answer::text("whole", 200, "image/jpeg"));
    EXPECT_TRUE(download_pic(engine(), base(), media("/v/m.jpg?x"), POST_INSTANT));
    EXPECT_EQ(service.requests().size(), 2u);
    EXPECT_EQ(target_files(), (std::vector<std::string>{"P.jpg"}));
    EXPECT_EQ(read(in_target("P.jpg")), "whole");
    ASSERT_EQ(output->errors.size(), 1u);
    EXPECT_NE(output->errors[0].find("[retrying; skip with ^C]"), std::string::npos);
}

// Two attempts are allowed in both halves: the 403 stops after one request, the 404 uses both.
TEST_F(DownloadPicTest, RefusedAddressesPassTheirErrorUp) {
    settings.max_connection_attempts = 2;
    service.on("GET", "/v/forbidden.jpg", Answer::text("no", 403));
    service.on("GET", "/v/gone.jpg", Answer::text("no", 404));
    EXPECT_THROW(download_pic(engine(), base(), media("/v/forbidden.jpg?x"), POST_INSTANT),
                 QueryReturnedForbiddenException);
    EXPECT_EQ(service.requests_to("/v/forbidden.jpg").size(), 1u);
    // A missing file counts as a connection failure: retried, then given up.
    try {
        download_pic(engine(), base(), media("/v/gone.jpg?x"), POST_INSTANT);
        ADD_FAILURE() << "no error";
    } catch (const ConnectionException& error) {
        // The catch clause also takes derived exceptions, so the type name is compared to make
        // sure it is exactly this one.
        EXPECT_STREQ(error.type_name(), "ConnectionException");
        EXPECT_NE(std::string(error.what()).find("404"), std::string::npos) << error.what();
    }
    EXPECT_EQ(service.requests_to("/v/gone.jpg").size(), 2u);
    EXPECT_TRUE(target_files().empty());
}

// Surrounding white space is trimmed and line feeds become spaces. Text of 31 characters stays
// whole, while the 40 characters of the first case are cut to 29 plus an ellipsis.
TEST(CaptionExcerpt, OneLineCutAfter29CharactersWhenLongerThan31) {
    const std::string forty = "abcdefghij0123456789ABCDEFGHIJ!!!!!!!!!!";
    const std::string thirty_one = "abcdefghij0123456789ABCDEFGHIJK";
    EXPECT_EQ(caption_excerpt(forty), "[abcdefghij0123456789ABCDEFGHI\u2026]");
    EXPECT_EQ(caption_excerpt(thirty_one), "[" + thirty_one + "]");
    EXPECT_EQ(caption_excerpt(thirty_one.substr(0, 30)), "[" + thirty_one.substr(0, 30) + "]");
    EXPECT_EQ(caption_excerpt("  two\nlines \n"), "[two lines]");
    // Characters, not bytes: 32 two-byte letters are cut.
    std::string umlauts;
    // 32 is one above the limit. The cut must fall after 29 letters, which is byte 58; counting
    // bytes would cut far earlier and could split a letter.
    for (int i = 0; i < 32; ++i)
        umlauts += "\u00e4";
    std::string cut;
    for (int i = 0; i < 29; ++i)
        cut += "\u00e4";
    EXPECT_EQ(caption_excerpt(umlauts), "[" + cut + "\u2026]");
}

class CaptionTest : public DownloadPicTest {};

TEST_F(CaptionTest, NewCaptionIsWrittenWithALineFeedAndDated) {
    save_caption(engine(), base(), POST_INSTANT, "Hello\nworld");
    EXPECT_EQ(read(in_target("P.txt")), "Hello\nworld\n");
    EXPECT_EQ(mtime_of(in_target("P.txt")), POST_TIME);
    EXPECT_EQ(output->logged, "[Hello world] ");
}

// Line ends are normalised for the comparison only: the stored CRLF bytes stay as they were.
TEST_F(CaptionTest, SameCaptionAlsoWithCrLfLineEndsIsLeftUntouched) {
    for (const std::string stored : {"Hello\nworld\n", "Hello\r\nworld\r\n"}) {
        write(in_target("P.txt"), stored);
        // Moves the file time well into the past so that a rewrite, or a new dating to
        // POST_INSTANT, would show.
        std::filesystem::last_write_time(
            in_target("P.txt"),
            std::filesystem::file_time_type::clock::now() - std::chrono::hours(1000));
        // Read back instead of reusing the computed value, because a file system may store times
        // more coarsely than the clock gives them.
        const auto before = std::filesystem::last_write_time(in_target("P.txt"));
        clear_log();
        save_caption(engine(), base(), POST_INSTANT, "Hello\nworld");
        EXPECT_EQ(output->logged, "[Hello world] unchanged ");
        EXPECT_EQ(read(in_target("P.txt")), stored);
        EXPECT_EQ(std::filesystem::last_write_time(in_target("P.txt")), before);
        EXPECT_EQ(target_files(), (std::vector<std::string>{"P.txt"}));
        clear_log();
    }
}

// Each change moves every older version up by one number, so "one" ends as "P_old_03.txt" after
// three changes. The log names the replaced caption with "updated" before the new one.
TEST_F(CaptionTest, ChangedCaptionsRotateOldVersionsNewestFirst) {
    for (const char* text : {"one", "two", "three", "four"})
        save_caption(engine(), base(), POST_INSTANT, text);
    EXPECT_EQ(target_files(),
              (std::vector<std::string>{"P.txt", "P_old_01.txt", "P_old_02.txt", "P_old_03.txt"}));
    EXPECT_EQ(read(in_target("P.txt")), "four\n");
    EXPECT_EQ(read(in_target("P_old_01.txt")), "three\n");
    EXPECT_EQ(read(in_target("P_old_02.txt")), "two\n");
    EXPECT_EQ(read(in_target("P_old_03.txt")), "one\n");
    EXPECT_EQ(output->logged,
              "[one] [one] updated [two] [two] updated [three] [three] updated "
              "[four] ");
}

// "P_old_02.txt" is free, so only "first" moves, from 01 to 02, and makes room for "current". The
// file numbered 03 lies beyond the gap and keeps its place.
TEST_F(CaptionTest, RotationStopsAtTheFirstGap) {
    write(in_target("P.txt"), "current\n");
    write(in_target("P_old_01.txt"), "first\n");
    write(in_target("P_old_03.txt"), "third\n");
    save_caption(engine(), base(), POST_INSTANT, "new");
    EXPECT_EQ(read(in_target("P.txt")), "new\n");
    EXPECT_EQ(read(in_target("P_old_01.txt")), "current\n");
    EXPECT_EQ(read(in_target("P_old_02.txt")), "first\n");
    EXPECT_EQ(read(in_target("P_old_03.txt")), "third\n");
    EXPECT_EQ(target_files().size(), 4u);
}

// The byte E9 alone is not valid UTF-8, so no excerpt of the old caption can be logged and "txt"
// stands in for it. The rotated file keeps the original byte.
TEST_F(CaptionTest, OldFileThatIsNotUtf8IsNotedByTheShortForm) {
    write(in_target("P.txt"), "caf\xe9\n");
    save_caption(engine(), base(), POST_INSTANT, "caf\u00e9");
    EXPECT_EQ(output->logged, "txt updated [caf\u00e9] ");
    EXPECT_EQ(read(in_target("P_old_01.txt")), "caf\xe9\n");
}

// Both coordinates are needed for the map line; with one missing only the name is written, without
// a line feed. Zero counts as a coordinate and prints as "0.0", and other values keep all their
// digits. All cases write the same file, so each call must replace the previous content
// completely.
TEST_F(CaptionTest, LocationFileBytes) {
    struct Case {
        PostLocation location;
        const char* content;
    } cases[] = {
        {PostLocation(1, "Berlin", "berlin", true, 52.52, 13.405),
         "Berlin\nhttps://maps.google.com/maps?q=52.52,13.405&ll=52.52,13.405\n"},
        {PostLocation(2, "Null Island", "", false, 0.0, -0.1),
         "Null Island\nhttps://maps.google.com/maps?q=0.0,-0.1&ll=0.0,-0.1\n"},
        {PostLocation(3, "Z\u00fcrich", "", false, 47.376886999999996, 8.541694),
         "Z\u00fcrich\nhttps://maps.google.com/maps?q=47.376886999999996,8.541694&ll=47."
         "376886999999996,8.541694\n"},
        {PostLocation(4, "Somewhere", "", false, std::nullopt, std::nullopt), "Somewhere"},
        {PostLocation(5, "Half", "", false, 1.5, std::nullopt), "Half"},
    };
    for (const auto& c : cases) {
        clear_log();
        save_location(engine(), base(), c.location, POST_INSTANT);
        EXPECT_EQ(read(in_target("P_location.txt")), c.content);
        EXPECT_EQ(mtime_of(in_target("P_location.txt")), POST_TIME);
        EXPECT_EQ(output->logged, "geo ");
        clear_log();
    }
}

TEST_F(CaptionTest, MetadataFileIsAStructureFileAndReadsBack) {
    // The id is 2^53 + 1, which a double cannot represent; it survives only if it is kept as an
    // integer throughout.
    const Json node = parse_json(R"({"shortcode": "Sc", "id": 9007199254740993,
        "__typename": "GraphImage", "taken_at_timestamp": 1704164645, "display_url": "u"})");
    const Post post(context(), node);
    // Neither "deep" nor "er" exists yet, so the writer has to create the folders itself.
    save_metadata_json(engine(), (sandbox_dir() / "deep" / "er" / "P").string(), post);
    const auto path = sandbox_dir() / "deep" / "er" / "P.json";
    const std::string stored = read(path);
    EXPECT_NE(stored.find("\"id\": 9007199254740993,"), std::string::npos) << stored;
    EXPECT_EQ(output->logged, "json ");
    const auto loaded = load_structure_from_file(context(), path.string());
    ASSERT_NE(dynamic_cast<Post*>(loaded.get()), nullptr);
    EXPECT_EQ(dynamic_cast<Post&>(*loaded).shortcode(), "Sc");
}

TEST_F(CaptionTest, CompressedMetadataFileIsXz) {
    // Must precede context() on the next line, which builds the engine from the settings.
    settings.compress_json = true;
    const Post post(context(), parse_json(R"({"shortcode": "Sc", "__typename": "GraphImage"})"));
    save_metadata_json(engine(), base(), post);
    // Python's own lzma and json modules decode the file, so the check does not rest on this
    // program's reader. The post's data sits under "node", with its type recorded beside it.
    const std::string decoded = fotowell::testing::run_python(
        "import sys, lzma, json\n"
        "doc = json.loads(lzma.decompress(sys.stdin.buffer.read()))\n"
        "sys.stdout.write(doc['node']['shortcode'] + ' ' + doc['arvello']['node_type'])\n",
        read(in_target("P.json.xz")));
    EXPECT_EQ(decoded, "Sc Post");
}

}  // namespace
}  // namespace fotowellpro
