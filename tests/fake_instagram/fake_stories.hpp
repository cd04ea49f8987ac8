#pragma once

// The fake's stories and highlights, all of FAKE_USERNAME: a current story of
// three items (picture, video, picture) and two highlights, "Summer" (picture,
// video) and "Trips/2023" (one picture), each with a cover. Items are listed
// oldest first, as the service lists them.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "fake_instagram/fake_catalog.hpp"

namespace fotowell::fake_instagram {

// Story item n (from 1) was taken at FIRST_STORY_TIME + n minutes.
inline constexpr std::int64_t FIRST_STORY_TIME = 1704164645;
inline constexpr std::int64_t FAKE_STORY_ITEM_IDS = 3300000000000000000;
inline constexpr std::int64_t FAKE_HIGHLIGHT_ITEM_IDS = 3400000000000000000;
inline constexpr std::int64_t FAKE_HIGHLIGHT_IDS = 17900000000000000;

// data -> "user" of the stories tray query: the one reel the user follows.
Json fake_stories_tray();
// data -> "reels_media" for the owners asked for (only FAKE_USER_ID has one).
Json fake_reels_media(const Json& reel_ids);
// data -> "user" of the highlights query for user_id; null for unknown users.
Json fake_highlights_user(const Json& user_id);
// data -> "reels_media" for the highlights asked for.
Json fake_highlight_reels_media(const Json& highlight_reel_ids);
// The mobile API's reel "<user id>" or "highlight:<id>"; absent when unknown.
std::optional<Json> fake_iphone_reel(const std::string& reel_id);

// Media paths of every item and cover.
std::set<std::string> story_media_paths();

}  // namespace fotowell::fake_instagram
