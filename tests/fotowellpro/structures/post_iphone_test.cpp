/*
 * Checks the conversion of a mobile media record into the node shape that web answers use, and the
 * post built from it. Most tests take a fresh base record, change one part and compare the
 * converted node or the exception. Together they fix which keys are required, which are optional,
 * and where null, empty and absent differ.
 */
#include <gtest/gtest.h>

#include "../client/client_fakes.hpp"
#include "fotowellpro/structures/json_lookup.hpp"
#include "fotowellpro/structures/post.hpp"

namespace fotowellpro {
namespace {

// A complete image record that the tests vary. It is built anew on each call, so a change in one
// test cannot reach another.
Json image_record() {
    return parse_json(R"({
        "code": "B", "pk": "1", "media_type": 1, "taken_at": 1700000000,
        "caption": {"text": "hello #World"}, "has_liked": false, "like_count": 7,
        "image_versions2": {"candidates": [{"url": "https://x/big.jpg"}, {"url": "https://x/small.jpg"}]},
        "user": {"pk": 5, "username": "Owner", "is_private": false, "full_name": "O",
                 "profile_pic_url": "https://x/pic.jpg"}})");
}

TEST(PostFromIphoneStruct, BuildsTheWebNodeInItsKeyOrder) {
    Json node = node_from_iphone_struct(image_record());
    std::vector<std::string> keys;
    for (const auto& [key, value] : node.items())
        keys.push_back(key);
    // Iteration must follow insertion order for this to pass, so adding, moving or dropping a key
    // in the conversion changes the expected list. Keys without a source value, like title and
    // comments, are still present and hold null.
    EXPECT_EQ(keys, (std::vector<std::string>{"shortcode", "id", "__typename", "is_video", "date",
                                              "caption", "title", "viewer_has_liked",
                                              "edge_media_preview_like", "accessibility_caption",
                                              "comments", "iphone_struct", "display_url"}));
    EXPECT_EQ(node["__typename"], "GraphImage");
    EXPECT_EQ(node["caption"], "hello #World");
    EXPECT_EQ(node["edge_media_preview_like"], Json({{"count", 7}}));
    EXPECT_TRUE(node["title"].is_null());
    EXPECT_TRUE(node["comments"].is_null());
    // Of the image candidates, the first one supplies the address.
    EXPECT_EQ(node["display_url"], "https://x/big.jpg");
    EXPECT_EQ(node["iphone_struct"], image_record());

    // A caption object without text and a null caption both give a null caption, not an exception.
    Json no_text = image_record();
    no_text["caption"] = Json::object();
    EXPECT_TRUE(node_from_iphone_struct(no_text)["caption"].is_null());
    no_text["caption"] = nullptr;
    EXPECT_TRUE(node_from_iphone_struct(no_text)["caption"].is_null());
}

TEST(PostFromIphoneStruct, VideoKeysAreSetAsFarAsTheRecordGoes) {
    Json record = image_record();
    record["media_type"] = 2;
    record["video_versions"] =
        parse_json(R"([{"url": "https://x/low.mp4"}, {"url": "https://x/high.mp4"}])");
    Json node = node_from_iphone_struct(record);
    EXPECT_EQ(node["is_video"], true);
    // A single video takes the last version listed, high.mp4 here, while carousel children take
    // their first.
    EXPECT_EQ(node["video_url"], "https://x/high.mp4");
    // Duration and view count are optional: the keys are left out, not set to null, until the
    // record has them.
    EXPECT_FALSE(node.contains("video_duration"));
    EXPECT_FALSE(node.contains("video_view_count"));

    record["video_duration"] = 3.5;
    record["view_count"] = 10;
    node = node_from_iphone_struct(record);
    EXPECT_EQ(node["video_duration"], 3.5);
    EXPECT_EQ(node["video_view_count"], 10);

    // Null versions mean the address is left out, but an empty list throws because there is no
    // element to take.
    record["video_versions"] = nullptr;
    EXPECT_FALSE(node_from_iphone_struct(record).contains("video_url"));
    record["video_versions"] = Json::array();
    EXPECT_THROW(node_from_iphone_struct(record), MissingIndexError);
}

TEST(PostFromIphoneStruct, CarouselChildrenTakeTheirFirstVideoVersion) {
    Json record = image_record();
    record["media_type"] = 8;
    record["carousel_media"] = parse_json(R"([
        {"media_type": 1, "image_versions2": {"candidates": [{"url": "https://x/1.jpg"}]}},
        {"media_type": 2, "image_versions2": {"candidates": [{"url": "https://x/2.jpg"}]},
         "video_versions": [{"url": "https://x/2-first.mp4"}, {"url": "https://x/2-second.mp4"}]}])");
    Json node = node_from_iphone_struct(record);
    // The outer media_type 8 marks a carousel. Child type 1 gives is_video false and no video
    // address; type 2 gives true and the first version.
    EXPECT_EQ(node["edge_sidecar_to_children"], parse_json(R"({"edges": [
        {"node": {"display_url": "https://x/1.jpg", "is_video": false}},
        {"node": {"display_url": "https://x/2.jpg", "is_video": true, "video_url": "https://x/2-first.mp4"}}]})"));

    // A child of an unknown kind leaves the whole carousel out, as does null.
    Json unknown = record;
    unknown["carousel_media"][1]["media_type"] = 9;
    EXPECT_FALSE(node_from_iphone_struct(unknown).contains("edge_sidecar_to_children"));
    record["carousel_media"] = nullptr;
    EXPECT_FALSE(node_from_iphone_struct(record).contains("edge_sidecar_to_children"));
}

TEST(PostFromIphoneStruct, RefusesRecordsItCannotRead) {
    Json record = image_record();
    record["media_type"] = 3;
    // An unknown kind at the top level throws, unlike an unknown carousel child, which only drops
    // the children.
    EXPECT_THROW(node_from_iphone_struct(record), MissingFieldError);
    record = image_record();
    record.erase("has_liked");
    // has_liked is required even though other keys of the record may be absent.
    EXPECT_THROW(node_from_iphone_struct(record), MissingFieldError);
    record = image_record();
    record["image_versions2"]["candidates"] = Json::array();
    // The display address is read from the first candidate, so an empty list has nothing to offer
    // and throws.
    EXPECT_THROW(node_from_iphone_struct(record), MissingIndexError);
    record["image_versions2"] = nullptr;
    // A null image_versions2 is refused, while removing the key, as done next, is accepted.
    EXPECT_THROW(node_from_iphone_struct(record), JsonValueError);
    // Without image versions at all the address is simply left out.
    record.erase("image_versions2");
    EXPECT_FALSE(node_from_iphone_struct(record).contains("display_url"));
}

TEST(PostFromIphoneStruct, ThePostHoldsItsRecordAndOwnerWithoutRequests) {
    ContextOptions options;
    options.sleep = false;
    fotowell::testing::TestContext test(options);
    // No answers are scripted in this test, so the getters below have to be served from the record
    // itself.
    Post post = Post::from_iphone_struct(test.context, image_record());
    EXPECT_EQ(post.shortcode(), "B");
    EXPECT_EQ(post.mediaid(), 1u);
    // The owner's name is lowered as well: "Owner" in the record reads back as "owner".
    EXPECT_EQ(post.owner_username(), "owner");
    EXPECT_EQ(post.owner_id(), 5);
    EXPECT_EQ(post.owner_profile().profile_pic_url_no_iphone(), "https://x/pic.jpg");
    EXPECT_EQ(post.caption_hashtags(), std::vector<std::string>{"world"});
    // The taken_at value 1700000000 read as seconds in UTC.
    EXPECT_EQ(to_iso_text(post.date_utc()), "2023-11-14 22:13:20");

    Json ownerless = image_record();
    ownerless.erase("user");
    // The check covers the whole chain, so it passes whether the conversion or owner_profile()
    // throws for the missing user.
    EXPECT_THROW(Post::from_iphone_struct(test.context, ownerless).owner_profile(),
                 MissingFieldError);
}

}  // namespace
}  // namespace fotowellpro
