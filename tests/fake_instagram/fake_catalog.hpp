#pragma once

// What the fake service knows: one profile and one hashtag, each with a feed
// of generated posts, and the JSON records the service gives for them in its
// web (GraphQL) and mobile-API forms.
//
// Post number 1 is the oldest; feeds list the newest first. Every 7th post is
// a carousel of three slides (picture, video, picture), every other 5th a
// video with its thumbnail, the rest single pictures. Each picture, thumbnail
// and video has its own media address.

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace fotowell::fake_instagram {

using Json = nlohmann::json;

inline constexpr const char* FAKE_USERNAME = "fake_user";
inline constexpr const char* FAKE_HASHTAG = "cats";
inline constexpr const char* FAKE_SESSION_ID = "fake-session-id";
inline constexpr std::int64_t FAKE_USER_ID = 4000000001;
// The one media host the fake's addresses use.
inline constexpr const char* FAKE_MEDIA_HOST = "scontent.cdninstagram.com";
// Posts per page of every feed.
inline constexpr int PAGE_LENGTH = 12;
// Post n was taken at FIRST_POST_TIME + n hours.
inline constexpr std::int64_t FIRST_POST_TIME = 1700000000;

enum class PostKind { picture, video, carousel };

PostKind kind_of_post(int number);

struct FakePost {
    int number = 0;
    PostKind kind = PostKind::picture;
    std::int64_t id = 0;
    std::string shortcode;
    std::int64_t taken_at = 0;
};

// The shortcode the service shows for a media id.
std::string shortcode_of(std::int64_t media_id);

// "https://" + FAKE_MEDIA_HOST + path
std::string media_url(const std::string& path);

class FakeFeed {
  public:
    // name is the profile's user name or the hashtag; it also names the
    // feed's folder of media addresses.
    FakeFeed(std::string name, std::int64_t first_post_id, int count);

    const std::string& name() const { return name_; }
    int count() const { return count_; }
    // Newer posts on top, for a test between two runs; not while a request
    // is being answered.
    void add_posts(int more) { count_ += more; }
    // index 0 is the newest post.
    FakePost post_at(int index) const;
    std::optional<FakePost> find_by_id(std::int64_t id) const;
    std::optional<FakePost> find_by_shortcode(const std::string& shortcode) const;

    Json web_node(const FakePost& post) const;
    Json iphone_media(const FakePost& post) const;
    // A page from the cursor on (null or empty: the first page):
    // {"count", "edges", "page_info"} of web nodes, or {"edges", "page_info"}
    // of mobile-API records.
    Json web_page(const std::string& cursor) const;
    Json iphone_page(const std::string& cursor) const;

    // Paths on the media host of every picture, thumbnail and video of the feed.
    std::set<std::string> media_paths() const;

  private:
    std::string path(const FakePost& post, const std::string& suffix) const;
    int page_start(const std::string& cursor) const;
    Json page_info(int start) const;

    std::string name_;
    std::int64_t first_post_id_;
    std::atomic<int> count_;
};

// The profile's records: a search result, the full record of the profile
// query, and the mobile-API user record.
Json fake_user_search_entry();
Json fake_user_record(const FakeFeed& feed);
Json fake_user_iphone_record(const FakeFeed& feed);
// The hashtag's record as the tag information endpoint gives it.
Json fake_hashtag_record(const FakeFeed& feed, const std::string& cursor);

// Paths on the media host of the profile picture (normal and large) and of
// the hashtag picture.
std::string profile_pic_path();
std::string profile_pic_hd_path();
std::string hashtag_pic_path();

}  // namespace fotowell::fake_instagram
