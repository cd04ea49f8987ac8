#pragma once

// The fake's other collections of posts, made from its two feeds: the
// signed-in user's feed and explore page, saved and tagged posts and a
// location's sections (the hashtag's posts, taken by others), and the
// profile's reels and IGTV videos (its video posts).

#include <cstdint>
#include <string>

#include "fake_instagram/fake_catalog.hpp"

namespace fotowell::fake_instagram {

inline constexpr std::int64_t FAKE_LOCATION_ID = 213385402;
// Medias per section of a location page; two sections make a page.
inline constexpr int SECTION_LENGTH = 3;

// The location page's answer from the cursor on (empty: the first page).
Json fake_location_page(const FakeFeed& feed, const std::string& cursor);
// The clips connection of the reels query: the feed's video posts by shortcode.
Json fake_clips_page(const FakeFeed& feed);
// The IGTV connection: the feed's video posts as web nodes, on one page.
Json fake_igtv_page(const FakeFeed& feed);

}  // namespace fotowell::fake_instagram
