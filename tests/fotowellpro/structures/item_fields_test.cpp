/*
 * Checks that posts, sidecar nodes, profiles and title pictures can be formatted by patterns whose
 * field names are their accessor names. PostPathFormatter is tested for text that goes into paths
 * and ArbitraryItemFormatter for plain text. The items are built from nodes that already hold the
 * values asked for, and the post tests also assert that formatting sends no request.
 */
#include <gtest/gtest.h>

#include "fotowellpro/engine/pattern_formatter.hpp"
#include "fotowellpro/structures/post.hpp"
#include "fotowellpro/structures/title_pic.hpp"
#include "model_fixture.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::Answer;
using fotowell::testing::ModelTest;

class ItemFieldsTest : public ModelTest {};

TEST_F(ItemFieldsTest, PostsAnswerPatternFieldsByAccessorName) {
    // 2024-01-02 03:04:05 UTC
    Post post(context, parse_json(R"({"shortcode": "B", "id": "64", "date": 1704164645,
        "__typename": "GraphImage", "is_video": false, "caption": "Hi #Tag", "title": null,
        "edge_media_preview_like": {"count": 3},
        "owner": {"id": "5", "username": "A:b"}})"));
    PostPathFormatter path(post, true);
    EXPECT_EQ(path.format("{date_utc}_UTC"), "2024-01-02_03-04-05_UTC");
    EXPECT_EQ(path.format("{date_utc:%Y}/{shortcode}"), "2024/B");
    // The name {filename} is accepted for a post but left in the output as written, whereas an
    // unknown name throws.
    EXPECT_EQ(path.format("{filename}"), "{filename}");
    // Values reached through a chain of names are made safe too.
    EXPECT_EQ(path.format("{owner_username}|{owner_profile.username}"), "a\uff1ab|a\uff1ab");
    // The post supplies profile, while target comes from the extra values passed with the call.
    EXPECT_EQ(path.format("{profile} {target}", {{"target", FormatValue::text("#x")}}),
              "a\uff1ab #x");
    ArbitraryItemFormatter plain(post);
    // Booleans print as True or False and numbers as plain digits.
    EXPECT_EQ(plain.format("{mediaid} {owner_id} {likes} {is_video} {typename} {mediacount}"),
              "64 5 3 False GraphImage 1");
    // A list prints in brackets with quoted items, and the null title prints as nothing, which
    // leaves two spaces in a row.
    EXPECT_EQ(plain.format("{caption_hashtags} {title} {pcaption}"), "['tag']  Hi #Tag");
    EXPECT_THROW(plain.format("{no_such_field}"), PatternError);
    EXPECT_TRUE(service.requests().empty());
}

// Every accessor of a post is a field that patterns can name.
TEST_F(ItemFieldsTest, EveryPostAccessorIsAPatternField) {
    Post post(context, parse_json(R"({"shortcode": "B", "id": "64", "date": 1704164645,
        "__typename": "GraphImage", "is_video": false, "caption": "Hi #Tag @Ann",
        "title": "T", "display_url": "https://h/p.jpg", "accessibility_caption": "alt",
        "edge_media_preview_like": {"count": 3}, "edge_media_to_comment": {"count": 7},
        "edge_media_to_tagged_user": {"edges": [{"node": {"user": {"username": "Tom"}}}]},
        "edge_media_to_sponsor_user": {"edges": []}, "location": null,
        "owner": {"id": "5", "username": "Al"}})"));
    // Pairs each field name with the text expected for the node above. Values that are absent or
    // null, such as the video fields of an image or the location, print as empty text, but an
    // empty list prints as "[]". A new post accessor needs a row here, since the table is written
    // by hand.
    const std::pair<const char*, const char*> fields[] = {
        {"shortcode", "B"},
        {"mediaid", "64"},
        {"title", "T"},
        {"typename", "GraphImage"},
        {"owner_profile", "<Profile al (5)>"},
        {"owner_username", "al"},
        {"owner_id", "5"},
        {"date_utc", "2024-01-02_03-04-05"},
        {"date", "2024-01-02_03-04-05"},
        {"profile", "al"},
        {"mediacount", "1"},
        {"url", "https://h/p.jpg"},
        {"is_video", "False"},
        {"video_url", ""},
        {"video_view_count", ""},
        {"video_play_count", ""},
        {"video_duration", ""},
        {"viewer_has_liked", ""},
        {"likes", "3"},
        {"caption", "Hi #Tag @Ann"},
        {"caption_hashtags", "['tag']"},
        {"caption_mentions", "['ann']"},
        {"pcaption", "Hi #Tag @Ann"},
        {"accessibility_caption", "alt"},
        {"tagged_users", "['tom']"},
        {"is_sponsored", "False"},
        {"sponsor_users", "[]"},
        {"location", ""},
        {"is_pinned", "False"},
        {"comments", "7"},
    };
    ArbitraryItemFormatter plain(post);
    for (const auto& [name, text] : fields)
        EXPECT_EQ(plain.format(std::string("{") + name + "}"), text) << name;
    // The local date depends on the time zone of the machine running the test, so only its
    // presence is checked.
    EXPECT_FALSE(plain.format("{date_local}").empty());
    // Fails if any field above needed more than the node holds, because the post would then have
    // to ask the service.
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(ItemFieldsTest, SidecarNodesAndProfilesAreItemsToo) {
    // A slide built from plain values, with no context, works as an item too, and keeps {filename}
    // as written just as a post does.
    PostSidecarNode node(true, "d.jpg", "v.mp4");
    ArbitraryItemFormatter slide(node);
    EXPECT_EQ(slide.format("{is_video} {display_url} {video_url} {filename}"),
              "True d.jpg v.mp4 {filename}");
    Profile profile(context, parse_json(R"({"username": "Ann", "id": 5, "is_verified": true,
        "edge_followed_by": {"count": 9}})"));
    ArbitraryItemFormatter account(profile);
    EXPECT_EQ(account.format("{username} {userid} {is_verified} {followers}"), "ann 5 True 9");
    // A profile is no media item: its filename field names nothing.
    EXPECT_THROW(account.format("{filename}"), PatternError);
}

TEST_F(ItemFieldsTest, TitlePicturesNameTheTargetWithoutOwner) {
    // With no owner, the profile, owner_username and owner_id fields all fall back to the target
    // "#cats". The missing date becomes empty text, hence the bare "[]" below.
    TitlePic hashtag_pic(std::nullopt, "#cats", "profile_pic", "pic.jpg", std::nullopt);
    PostPathFormatter path(hashtag_pic, false);
    EXPECT_EQ(path.format("{profile} {owner_username} {owner_id} {typename} [{date_utc}]"),
              "#cats #cats #cats profile_pic []");
    EXPECT_EQ(path.format("{filename}"), "{filename}");
    EXPECT_EQ(hashtag_pic.date_local(), std::nullopt);

    Profile owner(context, Json{{"username", "Ann"}, {"id", 5}});
    TitlePic profile_pic(owner, "ann", "profile_pic", "pic.jpg",
                         utc_aware_from_timestamp(1704164645));
    // Once an owner is given, the owner fields come from that profile: the name in lower case and
    // the id 5 instead of the target.
    EXPECT_EQ(
        PostPathFormatter(profile_pic, false).format("{owner_username} {owner_id} {date_utc}"),
        "ann 5 2024-01-02_03-04-05");
    // Both sides convert the same timestamp to local time, so the check holds in whatever time
    // zone the test runs.
    EXPECT_EQ(profile_pic.date_local(), local_from_timestamp(1704164645));
}

}  // namespace
}  // namespace fotowellpro
