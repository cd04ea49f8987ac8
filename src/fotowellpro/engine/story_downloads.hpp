#pragma once

// Stories and highlights: listing them and downloading their items.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fotowellpro/format/download_target.hpp"
#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "fotowellpro/engine/latest_stamps.hpp"
#include "fotowellpro/structures/lazy_sequence.hpp"
#include "fotowellpro/structures/profile.hpp"
#include "fotowellpro/structures/story.hpp"
#include "fotowellpro/structures/story_item.hpp"

namespace fotowellpro {

using StoryItemFilter = std::function<bool(const StoryItem&)>;

// The stories of the given owners, or of everyone the signed-in user follows
// when no ids are given; asked for in chunks of 50 owners. Login required.
LazySequence<Story> get_stories(FotowellPro& engine,
                                const std::optional<std::vector<std::int64_t>>& userids = {});

// Every item of every story into filename_target (each owner's name when
// empty). With fast_update, an item already on disk ends its story's items.
// With a stamps store only items newer than the owner's stamp are taken, and
// the stamp becomes the time the owner's stories were reached. Login required.
void download_stories(FotowellPro& engine,
                      const std::optional<std::vector<std::int64_t>>& userids = {},
                      bool fast_update = false, const std::string& filename_target = ":stories",
                      const StoryItemFilter& storyitem_filter = nullptr,
                      LatestStamps* latest_stamps = nullptr);
void download_stories(FotowellPro& engine, const std::vector<Profile>& profiles,
                      bool fast_update = false, const std::string& filename_target = ":stories",
                      const StoryItemFilter& storyitem_filter = nullptr,
                      LatestStamps* latest_stamps = nullptr);

// One item's picture or video (and its thumbnail when asked), caption and
// metadata files. True when the media file it stands for was newly written.
bool download_storyitem(FotowellPro& engine, const StoryItem& item, const DownloadTarget& target);

// The user's highlights; owned by the profile when one is given. Login required.
LazySequence<Highlight> get_highlights(FotowellPro& engine, std::int64_t userid);
LazySequence<Highlight> get_highlights(FotowellPro& engine, const Profile& user);

// Each highlight's cover and items into filename_target, or else into the
// owner's folder and below it the highlight's title. Login required.
void download_highlights(FotowellPro& engine, std::int64_t userid, bool fast_update = false,
                         const std::optional<std::string>& filename_target = std::nullopt,
                         const StoryItemFilter& storyitem_filter = nullptr);
void download_highlights(FotowellPro& engine, const Profile& user, bool fast_update = false,
                         const std::optional<std::string>& filename_target = std::nullopt,
                         const StoryItemFilter& storyitem_filter = nullptr);

// The highlight's cover as a title picture of kind "cover".
void download_highlight_cover(FotowellPro& engine, const Highlight& highlight,
                              const DownloadTarget& target);

}  // namespace fotowellpro
