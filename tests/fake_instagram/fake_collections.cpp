/*
 * Builds the location, clips and IGTV answers on demand from a FakeFeed, keeping no state of its
 * own. The location page walks the feed by cursor and groups mobile-API records into sections,
 * while the two video lists scan the whole feed and answer on a single page.
 */
#include "fake_instagram/fake_collections.hpp"

#include <algorithm>

namespace fotowell::fake_instagram {
namespace {

constexpr int kSectionsPerPage = 2;

// Follows the same rules as FakeFeed::page_start: empty starts at the newest post, and an
// unreadable cursor lands at the end.
int cursor_position(const std::string& cursor, int count) {
    try {
        return cursor.empty() ? 0 : std::clamp(std::stoi(cursor), 0, count);
    } catch (const std::exception&) {
        return count;
    }
}

}  // namespace

Json fake_location_page(const FakeFeed& feed, const std::string& cursor) {
    const int start = cursor_position(cursor, feed.count());
    // With 20 posts, start 0 ends at 6 and yields two sections of three; start 18 ends at 20 and
    // yields one section of two.
    const int end = std::min(start + kSectionsPerPage * SECTION_LENGTH, feed.count());
    Json sections = Json::array();
    for (int first = start; first < end; first += SECTION_LENGTH) {
        Json medias = Json::array();
        // Bounded by end as well, so the last section may be short.
        for (int index = first; index < std::min(first + SECTION_LENGTH, end); ++index)
            medias.push_back(Json{{"media", feed.iphone_media(feed.post_at(index))}});
        sections.push_back(Json{{"layout_type", "media_grid"},
                                {"layout_content", Json{{"medias", std::move(medias)}}}});
    }
    const bool more = end < feed.count();
    Json recent{{"sections", std::move(sections)},
                {"more_available", more},
                {"next_max_id", more ? Json(std::to_string(end)) : Json(nullptr)}};
    return Json{{"native_location_data",
                 Json{{"location_info", Json{{"location_id", std::to_string(FAKE_LOCATION_ID)},
                                             {"name", "Fake Square"},
                                             {"lat", 52.52},
                                             {"lng", 13.405}}},
                      {"recent", std::move(recent)}}},
                {"status", "ok"}};
}

Json fake_clips_page(const FakeFeed& feed) {
    Json edges = Json::array();
    for (int index = 0; index < feed.count(); ++index) {
        const FakePost post = feed.post_at(index);
        // Goes by the post's own kind, so a carousel is left out although its second slide is a
        // video. Of 40 posts, seven remain, since 35 is a carousel.
        if (post.kind == PostKind::video)
            edges.push_back(Json{{"node", Json{{"media", Json{{"code", post.shortcode}}}}}});
    }
    return Json{{"edges", std::move(edges)},
                {"page_info", Json{{"has_next_page", false}, {"end_cursor", nullptr}}}};
}

Json fake_igtv_page(const FakeFeed& feed) {
    Json edges = Json::array();
    for (int index = 0; index < feed.count(); ++index) {
        const FakePost post = feed.post_at(index);
        if (post.kind == PostKind::video)
            edges.push_back(Json{{"node", feed.web_node(post)}});
    }
    // Read before edges is moved into the answer.
    const auto count = edges.size();
    return Json{{"count", count},
                {"edges", std::move(edges)},
                {"page_info", Json{{"has_next_page", false}, {"end_cursor", nullptr}}}};
}

}  // namespace fotowell::fake_instagram
