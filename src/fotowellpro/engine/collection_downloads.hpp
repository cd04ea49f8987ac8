#pragma once

// Downloads of the post collections beside a profile's own posts: the
// signed-in user's feed and saved posts, a location, a hashtag, and a
// profile's tagged posts, reels and IGTV videos. Each walks its posts through
// the engine's post download loop into a folder of its own.

#include <cstdint>
#include <optional>
#include <string>

#include "fotowellpro/format/download_target.hpp"
#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "fotowellpro/engine/latest_stamps.hpp"
#include "fotowellpro/engine/posts_download_loop.hpp"
#include "fotowellpro/structures/hashtag.hpp"
#include "fotowellpro/structures/profile.hpp"

namespace fotowellpro {

// Into ":feed". Login required.
void download_feed_posts(FotowellPro& engine, std::optional<std::int64_t> max_count = {},
                         bool fast_update = false, const PostPredicate& post_filter = nullptr);

// The signed-in user's saved posts into ":saved". Login required.
void download_saved_posts(FotowellPro& engine, std::optional<std::int64_t> max_count = {},
                          bool fast_update = false, const PostPredicate& post_filter = nullptr);

// The location's recent posts into "%" and its id. Login required.
void download_location(FotowellPro& engine, const std::string& location,
                       std::optional<std::int64_t> max_count = {},
                       const PostPredicate& post_filter = nullptr, bool fast_update = false);

// The hashtag's picture, posts and metadata file into "#" and its name. A
// name that cannot be looked up is reported and ends the download quietly.
// Login required.
void download_hashtag(FotowellPro& engine, const std::string& name,
                      std::optional<std::int64_t> max_count = {},
                      const PostPredicate& post_filter = nullptr, bool fast_update = false,
                      bool profile_pic = true, bool posts = true);
void download_hashtag(FotowellPro& engine, const Hashtag& hashtag,
                      std::optional<std::int64_t> max_count = {},
                      const PostPredicate& post_filter = nullptr, bool fast_update = false,
                      bool profile_pic = true, bool posts = true);

// The posts the profile is tagged in, into target, or else into the
// profile's folder and below it ":tagged". With a stamps store only posts
// newer than the last run's newest are taken, and the newest seen is stored.
void download_tagged(FotowellPro& engine, const Profile& profile, bool fast_update = false,
                     const std::optional<DownloadTarget>& target = std::nullopt,
                     const PostPredicate& post_filter = nullptr,
                     LatestStamps* latest_stamps = nullptr);

// The profile's reels into its folder; stamps as for tagged posts.
void download_reels(FotowellPro& engine, const Profile& profile, bool fast_update = false,
                    const PostPredicate& post_filter = nullptr,
                    LatestStamps* latest_stamps = nullptr);

// The profile's IGTV videos into its folder; stamps as for tagged posts.
void download_igtv(FotowellPro& engine, const Profile& profile, bool fast_update = false,
                   const PostPredicate& post_filter = nullptr,
                   LatestStamps* latest_stamps = nullptr);

}  // namespace fotowellpro
