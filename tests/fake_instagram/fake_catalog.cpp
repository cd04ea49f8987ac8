/*
 * Works out every post from its number, so no post is stored and a feed gives the same records on
 * each call while its count stays the same. FakeFeed turns a list index, an id or a shortcode into
 * that number, and post_at derives the kind, id, shortcode and time from it. The page methods read
 * a cursor as an offset from the newest post, build one record per post and hand back the next
 * offset. The profile and hashtag records wrap those pages. A feed's only changing state is its
 * atomic post count.
 */
#include "fake_instagram/fake_catalog.hpp"

#include <algorithm>

#include <stdexcept>
#include "fake_instagram/fake_collections.hpp"

namespace fotowell::fake_instagram {
namespace {

// A character's place is its base-64 digit: A is 0, _ is 63. shortcode_of and find_by_shortcode
// share this table, so the two directions stay in step.
constexpr const char* kShortcodeAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

Json owner_node() {
    return Json{{"id", std::to_string(FAKE_USER_ID)}, {"username", FAKE_USERNAME}};
}

// Json::array is spelled out because nested braces holding a string and a value become an object,
// not a list.
Json caption_edges(const std::string& text) {
    return Json{{"edges", Json::array({Json{{"node", Json{{"text", text}}}}})}};
}

Json candidates(const std::string& url) {
    return Json{{"candidates", Json::array({Json{{"url", url}, {"width", 8}, {"height", 8}}})}};
}

Json video_versions(const std::string& url) {
    return Json::array({Json{{"type", 101}, {"url", url}, {"width", 8}, {"height", 8}}});
}

}  // namespace

PostKind kind_of_post(int number) {
    // Sevens are tested first, so a number divisible by both, such as 35, is a carousel and not a
    // video.
    if (number % 7 == 0)
        return PostKind::carousel;
    if (number % 5 == 0)
        return PostKind::video;
    return PostKind::picture;
}

std::string shortcode_of(std::int64_t media_id) {
    std::string code;
    auto rest = static_cast<std::uint64_t>(media_id);
    // The lowest digit comes out first, so each one goes in at the front: 64 gives A, then B, and
    // reads "BA". The loop runs at least once, which makes 0 "A" rather than an empty code.
    do {
        code.insert(code.begin(), kShortcodeAlphabet[rest % 64]);
        rest /= 64;
    } while (rest > 0);
    return code;
}

std::string media_url(const std::string& path) {
    return std::string("https://") + FAKE_MEDIA_HOST + path;
}

// A negative count becomes an empty feed.
FakeFeed::FakeFeed(std::string name, std::int64_t first_post_id, int count)
    : name_(std::move(name)), first_post_id_(first_post_id), count_(std::max(count, 0)) {}

FakePost FakeFeed::post_at(int index) const {
    // Without this check, index count_ would yield post number 0, which the numbering from 1 does
    // not have.
    if (index < 0 || index >= count_)
        throw std::out_of_range("no post " + std::to_string(index));
    FakePost post;
    // With 30 posts, index 0 is number 30, a video, and index 2 is number 28, a carousel.
    post.number = count_ - index;
    post.kind = kind_of_post(post.number);
    // The id hangs on the number and not on the index, so posts added later shift the indexes but
    // leave known ids and shortcodes valid.
    post.id = first_post_id_ + post.number;
    post.shortcode = shortcode_of(post.id);
    post.taken_at = FIRST_POST_TIME + post.number * 3600;
    return post;
}

std::optional<FakePost> FakeFeed::find_by_id(std::int64_t id) const {
    const std::int64_t number = id - first_post_id_;
    // Numbers run from 1 to count_, so first_post_id_ itself belongs to no post. The check also
    // makes the cast to int below fit.
    if (number < 1 || number > count_)
        return std::nullopt;
    return post_at(count_ - static_cast<int>(number));
}

// Reads the code as a base-64 number, the reverse of shortcode_of, and looks up the resulting id.
// Leading A characters count as zeros, so "ABA" finds the same post as "BA".
std::optional<FakePost> FakeFeed::find_by_shortcode(const std::string& shortcode) const {
    std::uint64_t id = 0;
    for (char c : shortcode) {
        const char* at = std::char_traits<char>::find(kShortcodeAlphabet, 64, c);
        // Checked before multiplying: an id of at most UINT64_MAX / 64 still has room for six more
        // bits, so the next line cannot wrap round.
        if (!at || id > (UINT64_MAX >> 6))
            return std::nullopt;
        id = id * 64 + static_cast<std::uint64_t>(at - kShortcodeAlphabet);
    }
    if (shortcode.empty() || id > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    return find_by_id(static_cast<std::int64_t>(id));
}

// Post 7 of the feed "cats" with the suffix "_2.mp4" gives "/fake/cats/7_2.mp4". The "/fake/"
// start is what request_kind takes for a media request.
std::string FakeFeed::path(const FakePost& post, const std::string& suffix) const {
    return "/fake/" + name_ + "/" + std::to_string(post.number) + suffix;
}

Json FakeFeed::web_node(const FakePost& post) const {
    // Indexed by the value of PostKind, so the order must follow that enum.
    static const char* type_names[] = {"GraphImage", "GraphVideo", "GraphSidecar"};
    Json node{{"__typename", type_names[static_cast<int>(post.kind)]},
              {"id", std::to_string(post.id)},
              {"shortcode", post.shortcode},
              {"taken_at_timestamp", post.taken_at},
              {"is_video", post.kind == PostKind::video},
              {"display_url", media_url(path(post, ".jpg"))},
              {"edge_media_to_caption",
               caption_edges("Fake post " + std::to_string(post.number) + " #" + name_)},
              {"edge_media_to_comment", Json{{"count", 0}}},
              {"edge_media_preview_like", Json{{"count", post.number}}},
              {"comments_disabled", false},
              {"location", nullptr},
              {"owner", owner_node()}};
    if (post.kind == PostKind::video) {
        node["video_url"] = media_url(path(post, ".mp4"));
        node["video_view_count"] = post.number * 10;
        node["video_duration"] = 1.0;
    }
    if (post.kind == PostKind::carousel) {
        // A carousel has no plain ".jpg" among media_paths(), so its cover is the first slide's
        // picture.
        node["display_url"] = media_url(path(post, "_1.jpg"));
        Json edges = Json::array();
        for (int slide = 1; slide <= 3; ++slide) {
            const std::string stem = "_" + std::to_string(slide);
            Json child{{"__typename", slide == 2 ? "GraphVideo" : "GraphImage"},
                       {"id", std::to_string(post.id) + stem},
                       {"is_video", slide == 2},
                       {"display_url", media_url(path(post, stem + ".jpg"))}};
            // Slide 2 is the video and keeps its thumbnail in display_url. media_paths() lists the
            // same files, so a change to the slides has to be made there and in iphone_media too.
            if (slide == 2)
                child["video_url"] = media_url(path(post, stem + ".mp4"));
            edges.push_back(Json{{"node", std::move(child)}});
        }
        node["edge_sidecar_to_children"] = Json{{"edges", std::move(edges)}};
    }
    return node;
}

Json FakeFeed::iphone_media(const FakePost& post) const {
    // Indexed by the value of PostKind, like the type names in web_node.
    static const int media_types[] = {1, 2, 8};
    Json media{
        {"pk", std::to_string(post.id)},
        {"id", std::to_string(post.id) + "_" + std::to_string(FAKE_USER_ID)},
        {"code", post.shortcode},
        {"media_type", media_types[static_cast<int>(post.kind)]},
        {"taken_at", post.taken_at},
        {"caption", Json{{"text", "Fake post " + std::to_string(post.number) + " #" + name_}}},
        {"has_liked", false},
        {"like_count", post.number},
        {"comment_count", 0},
        {"image_versions2", candidates(media_url(path(post, ".jpg")))},
        {"user", fake_user_search_entry()}};
    if (post.kind == PostKind::video) {
        media["video_versions"] = video_versions(media_url(path(post, ".mp4")));
        media["video_duration"] = 1.0;
        media["view_count"] = post.number * 10;
    }
    if (post.kind == PostKind::carousel) {
        media["image_versions2"] = candidates(media_url(path(post, "_1.jpg")));
        Json slides = Json::array();
        for (int slide = 1; slide <= 3; ++slide) {
            const std::string stem = "_" + std::to_string(slide);
            Json child{{"media_type", slide == 2 ? 2 : 1},
                       {"image_versions2", candidates(media_url(path(post, stem + ".jpg")))}};
            if (slide == 2)
                child["video_versions"] = video_versions(media_url(path(post, stem + ".mp4")));
            slides.push_back(std::move(child));
        }
        media["carousel_media"] = std::move(slides);
        media["carousel_media_count"] = 3;
    }
    return media;
}

// Turns a cursor into an index from 0 to count_. Text that is not a number, or one too large for
// int, gives count_, and so an empty last page instead of an error.
int FakeFeed::page_start(const std::string& cursor) const {
    if (cursor.empty())
        return 0;
    try {
        // count() rather than count_, because std::clamp needs three arguments of one type and
        // count_ is an atomic.
        return std::clamp(std::stoi(cursor), 0, count());
    } catch (const std::exception&) {
        return count_;
    }
}

Json FakeFeed::page_info(int start) const {
    // With 30 posts, start 0 ends at 12 and gives the cursor "12"; start 24 ends at 30 and gives a
    // null cursor.
    const int end = std::min(start + PAGE_LENGTH, count());
    const bool more = end < count_;
    return Json{{"has_next_page", more},
                {"end_cursor", more ? Json(std::to_string(end)) : Json(nullptr)}};
}

Json FakeFeed::web_page(const std::string& cursor) const {
    const int start = page_start(cursor);
    // Made an array at once, so that a page without posts shows [] and not null.
    Json edges = Json::array();
    for (int index = start; index < std::min(start + PAGE_LENGTH, count()); ++index)
        edges.push_back(Json{{"node", web_node(post_at(index))}});
    // "count" is the size of the whole feed, not of this page.
    return Json{{"count", count()}, {"edges", std::move(edges)}, {"page_info", page_info(start)}};
}

Json FakeFeed::iphone_page(const std::string& cursor) const {
    const int start = page_start(cursor);
    Json edges = Json::array();
    for (int index = start; index < std::min(start + PAGE_LENGTH, count()); ++index)
        edges.push_back(Json{{"node", iphone_media(post_at(index))}});
    return Json{{"edges", std::move(edges)}, {"page_info", page_info(start)}};
}

// Must name exactly the post addresses that web_node and iphone_media hand out. Seven posts give
// 11 paths: five pictures, two files for video 5 and four for carousel 7. Profile and hashtag
// pictures are not among them.
std::set<std::string> FakeFeed::media_paths() const {
    std::set<std::string> paths;
    for (int index = 0; index < count_; ++index) {
        const FakePost post = post_at(index);
        switch (post.kind) {
            case PostKind::picture:
                paths.insert(path(post, ".jpg"));
                break;
            case PostKind::video:
                paths.insert(path(post, ".jpg"));
                paths.insert(path(post, ".mp4"));
                break;
            case PostKind::carousel:
                for (const char* suffix : {"_1.jpg", "_2.jpg", "_2.mp4", "_3.jpg"})
                    paths.insert(path(post, suffix));
                break;
        }
    }
    return paths;
}

std::string profile_pic_path() {
    return std::string("/fake/") + FAKE_USERNAME + "/profile_pic.jpg";
}

std::string profile_pic_hd_path() {
    return std::string("/fake/") + FAKE_USERNAME + "/profile_pic_hd.jpg";
}

std::string hashtag_pic_path() {
    return std::string("/fake/") + FAKE_HASHTAG + "/hashtag_pic.jpg";
}

// Also the "user" of every iphone_media record and the base of fake_user_iphone_record, so a field
// added here shows up in both.
Json fake_user_search_entry() {
    return Json{{"pk", std::to_string(FAKE_USER_ID)},
                {"id", std::to_string(FAKE_USER_ID)},
                {"username", FAKE_USERNAME},
                {"full_name", "Fake User"},
                {"is_private", false},
                {"is_verified", false},
                {"profile_pic_url", media_url(profile_pic_path())}};
}

// Carries the first page of the feed, whose end_cursor leads on to the later ones, and all of its
// videos as the IGTV list.
Json fake_user_record(const FakeFeed& feed) {
    return Json{{"id", std::to_string(FAKE_USER_ID)},
                {"pk", std::to_string(FAKE_USER_ID)},
                {"username", FAKE_USERNAME},
                {"full_name", "Fake User"},
                {"biography", "Served from the local fake."},
                {"external_url", nullptr},
                {"is_private", false},
                {"is_verified", false},
                {"is_business", false},
                {"category", nullptr},
                {"media_count", feed.count()},
                {"follower_count", 42},
                {"following_count", 7},
                {"profile_pic_url", media_url(profile_pic_path())},
                {"hd_profile_pic_url_info", Json{{"url", media_url(profile_pic_hd_path())}}},
                {"friendship_status", Json::object()},
                {"edge_owner_to_timeline_media", feed.web_page("")},
                {"edge_felix_video_timeline", fake_igtv_page(feed)}};
}

Json fake_user_iphone_record(const FakeFeed& feed) {
    Json user = fake_user_search_entry();
    user["media_count"] = feed.count();
    user["follower_count"] = 42;
    user["following_count"] = 7;
    user["biography"] = "Served from the local fake.";
    user["hd_profile_pic_url_info"] = Json{{"url", media_url(profile_pic_hd_path())}};
    return user;
}

// The cursor moves only the recent posts; the top posts stay empty, so no post is listed twice.
Json fake_hashtag_record(const FakeFeed& feed, const std::string& cursor) {
    return Json{{"name", FAKE_HASHTAG},
                {"id", "17841500000000001"},
                {"media_count", feed.count()},
                {"profile_pic_url", media_url(hashtag_pic_path())},
                {"is_top_media_only", false},
                {"edge_hashtag_to_media", feed.web_page(cursor)},
                {"edge_hashtag_to_top_posts", Json{{"edges", Json::array()}}}};
}

}  // namespace fotowell::fake_instagram
