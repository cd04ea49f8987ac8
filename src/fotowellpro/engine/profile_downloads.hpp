#pragma once

// What is downloaded of each profile, and in which order: its picture (only
// when it changed), its metadata file, its posts, tagged posts, reels, IGTV
// videos, highlights and stories. One profile's failure, and one part's,
// leaves the others to run.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "fotowellpro/engine/latest_stamps.hpp"
#include "fotowellpro/engine/posts_download_loop.hpp"
#include "fotowellpro/engine/story_downloads.hpp"
#include "fotowellpro/structures/profile.hpp"

namespace fotowellpro {

struct ProfilesDownloadOptions {
    bool profile_pic = true;
    bool posts = true;
    bool tagged = false;
    bool igtv = false;
    bool highlights = false;
    bool stories = false;
    bool fast_update = false;
    PostPredicate post_filter;
    StoryItemFilter storyitem_filter;
    // Lets a profile's errors pass up instead of reporting them and going on.
    bool raise_errors = false;
    // With a store, only what is newer than the last run is taken, and the
    // picture only when it changed.
    LatestStamps* latest_stamps = nullptr;
    std::optional<std::int64_t> max_count;
    bool reels = false;
};

// Each profile once, in the given order (a profile given again is skipped);
// the stories of all of them at the end.
void download_profiles(FotowellPro& engine, const std::vector<Profile>& profiles,
                       const ProfilesDownloadOptions& options = {});

struct ProfileDownloadOptions {
    bool profile_pic = true;
    bool profile_pic_only = false;
    bool fast_update = false;
    bool download_stories = false;
    bool download_stories_only = false;
    bool download_tagged = false;
    bool download_tagged_only = false;
    PostPredicate post_filter;
    StoryItemFilter storyitem_filter;
};

// The older one-profile download. A name is looked up (following a profile
// that changed its name by its stored id). Throws LoginRequiredException or
// PrivateProfileNotFollowedException for a private profile it cannot walk,
// ProfileNotExistsException for one that blocked the viewer.
void download_profile(FotowellPro& engine, const std::string& profile_name,
                      const ProfileDownloadOptions& options = {});
void download_profile(FotowellPro& engine, const Profile& profile,
                      const ProfileDownloadOptions& options = {});

// The file name the store remembers a profile picture by: the address's last
// segment without its query.
std::string profile_pic_segment(const std::string& url);

// Downloads the profile picture unless the store says it is the one taken
// last time; a store learns the new one only after a good download.
void download_profilepic_if_new(FotowellPro& engine, const Profile& profile,
                                LatestStamps* latest_stamps);

}  // namespace fotowellpro
