/*
 * Describes a fixed set of story and highlight items and renders it as web JSON, mobile JSON or a
 * list of media paths. Each call rebuilds the items from their numbers, so there is no shared
 * state and the results agree between calls. Ids, times and paths all derive from the item number;
 * the renderers add suffixes to the stem, and story_media_paths has to list the same suffixes for
 * the media addresses to be known.
 */
#include "fake_instagram/fake_stories.hpp"

#include <vector>

namespace fotowell::fake_instagram {
namespace {

struct FakeItem {
    std::int64_t id;
    bool video;
    std::int64_t taken_at;
    std::string stem;  // the path without extension
};

struct FakeHighlight {
    std::int64_t id;
    std::string title;
    std::vector<FakeItem> items;
};

// Item 2 is the video. Item 1 gets id 3300000000000000001, time 1704164705 and stem
// "/fake/stories/1".
FakeItem story_item(int number) {
    return {FAKE_STORY_ITEM_IDS + number, number == 2, FIRST_STORY_TIME + number * 60,
            "/fake/stories/" + std::to_string(number)};
}

// Set one day (86400 seconds) before the stories: item 3 is taken at 1704164645 - 86400 + 180 =
// 1704078425.
FakeItem highlight_item(int number) {
    return {FAKE_HIGHLIGHT_ITEM_IDS + number, number == 2, FIRST_STORY_TIME - 86400 + number * 60,
            "/fake/highlights/" + std::to_string(number)};
}

// Must stay oldest first, because fake_reels_media takes the time of the last item as the latest.
std::vector<FakeItem> story_items() {
    return {story_item(1), story_item(2), story_item(3)};
}

// Item numbers run on across the highlights. Starting again at 1 in the second would give two
// items the same id and media paths.
std::vector<FakeHighlight> highlights() {
    return {{FAKE_HIGHLIGHT_IDS + 1, "Summer", {highlight_item(1), highlight_item(2)}},
            {FAKE_HIGHLIGHT_IDS + 2, "Trips/2023", {highlight_item(3)}}};
}

std::string cover_path(const FakeHighlight& highlight) {
    return "/fake/highlights/cover_" + std::to_string(highlight.id) + ".jpg";
}

Json owner() {
    return Json{{"id", std::to_string(FAKE_USER_ID)}, {"username", FAKE_USERNAME}};
}

// A video keeps its still pictures in display_resources and gets video_resources on top. The small
// picture is listed before the full one, and an item expires 24 hours after it was taken.
Json web_item(const FakeItem& item) {
    Json node{{"__typename", item.video ? "GraphStoryVideo" : "GraphStoryImage"},
              {"id", std::to_string(item.id)},
              {"is_video", item.video},
              {"taken_at_timestamp", item.taken_at},
              {"expiring_at_timestamp", item.taken_at + 86400},
              {"display_resources", Json::array({Json{{"src", media_url(item.stem + "_small.jpg")}},
                                                 Json{{"src", media_url(item.stem + ".jpg")}}})},
              {"owner", owner()}};
    if (item.video)
        node["video_resources"] = Json::array({Json{{"src", media_url(item.stem + ".mp4")}}});
    return node;
}

// The mobile API offers a larger picture under its own address.
Json iphone_item(const FakeItem& item) {
    // Here pk is a number and id joins the item and owner ids with an underscore, while the web
    // form has the item id alone as a string. The picture address carries a query, which is not
    // part of the path in story_media_paths.
    Json media{{"pk", item.id},
               {"id", std::to_string(item.id) + "_" + std::to_string(FAKE_USER_ID)},
               {"media_type", item.video ? 2 : 1},
               {"taken_at", item.taken_at},
               {"image_versions2",
                Json{{"candidates",
                      Json::array({Json{{"url", media_url(item.stem + "_hq.jpg?se=7")}}})}}}};
    if (item.video)
        media["video_versions"] = Json::array({Json{{"url", media_url(item.stem + ".mp4")}}});
    return media;
}

Json web_items(const std::vector<FakeItem>& items) {
    Json list = Json::array();
    for (const FakeItem& item : items)
        list.push_back(web_item(item));
    return list;
}

Json iphone_items(const std::vector<FakeItem>& items) {
    Json list = Json::array();
    for (const FakeItem& item : items)
        list.push_back(iphone_item(item));
    return list;
}

// Accepts the id as a string or an integer. Null and other JSON types are simply no match, so
// callers can pass on a missing variable.
bool is_fake_user(const Json& id) {
    const std::string text = std::to_string(FAKE_USER_ID);
    return (id.is_string() && id.get<std::string>() == text) ||
           (id.is_number_integer() && id.get<std::int64_t>() == FAKE_USER_ID);
}

}  // namespace

Json fake_stories_tray() {
    return Json{
        {"feed_reels_tray",
         Json{{"edge_reels_tray_to_reel",
               Json{{"edges", Json::array({Json{
                                  {"node", Json{{"id", std::to_string(FAKE_USER_ID)}}}}})}}}}}};
}

Json fake_reels_media(const Json& reel_ids) {
    Json reels = Json::array();
    if (!reel_ids.is_array())
        return reels;
    // Unknown ids are skipped and a repeated id gives a repeated reel. The latest time is that of
    // item 3, 1704164645 + 180 = 1704164825.
    for (const Json& id : reel_ids)
        if (is_fake_user(id))
            reels.push_back(Json{{"id", std::to_string(FAKE_USER_ID)},
                                 {"items", web_items(story_items())},
                                 {"user", owner()},
                                 {"seen", 0},
                                 {"latest_reel_media", story_items().back().taken_at}});
    return reels;
}

Json fake_highlights_user(const Json& user_id) {
    // The nullptr becomes a JSON null, which the query answers pass on as the null user.
    if (!is_fake_user(user_id))
        return nullptr;
    Json edges = Json::array();
    for (const FakeHighlight& highlight : highlights())
        edges.push_back(
            Json{{"node",
                  Json{{"id", std::to_string(highlight.id)},
                       {"title", highlight.title},
                       {"owner", owner()},
                       {"cover_media", Json{{"thumbnail_src", media_url(cover_path(highlight))}}},
                       {"cover_media_cropped_thumbnail",
                        Json{{"url", media_url(cover_path(highlight))}}}}}});
    return Json{{"edge_highlight_reels", Json{{"edges", std::move(edges)}}}};
}

Json fake_highlight_reels_media(const Json& highlight_reel_ids) {
    Json reels = Json::array();
    if (!highlight_reel_ids.is_array())
        return reels;
    // Reels come back in the order asked for. Ids have to be strings: the number 17900000000000001
    // does not equal the string "17900000000000001" and finds nothing.
    for (const Json& id : highlight_reel_ids)
        for (const FakeHighlight& highlight : highlights())
            if (id == Json(std::to_string(highlight.id)))
                reels.push_back(Json{{"id", "highlight:" + std::to_string(highlight.id)},
                                     {"items", web_items(highlight.items)}});
    return reels;
}

std::optional<Json> fake_iphone_reel(const std::string& reel_id) {
    if (reel_id == std::to_string(FAKE_USER_ID))
        return Json{{"items", iphone_items(story_items())}};
    // The prefix is required, as in "highlight:17900000000000001"; a bare highlight id is unknown.
    // This is the same id form that the web answer gives its reels.
    for (const FakeHighlight& highlight : highlights())
        if (reel_id == "highlight:" + std::to_string(highlight.id))
            return Json{{"items", iphone_items(highlight.items)}};
    return std::nullopt;
}

std::set<std::string> story_media_paths() {
    std::set<std::string> paths;
    // Story item 2 adds /fake/stories/2.jpg, 2_small.jpg, 2_hq.jpg and 2.mp4. A suffix used by
    // web_item or iphone_item but absent here would leave an offered address out of the set.
    auto add = [&paths](const FakeItem& item) {
        for (const char* suffix : {".jpg", "_small.jpg", "_hq.jpg"})
            paths.insert(item.stem + suffix);
        if (item.video)
            paths.insert(item.stem + ".mp4");
    };
    for (const FakeItem& item : story_items())
        add(item);
    for (const FakeHighlight& highlight : highlights()) {
        paths.insert(cover_path(highlight));
        for (const FakeItem& item : highlight.items)
            add(item);
    }
    return paths;
}

}  // namespace fotowell::fake_instagram
