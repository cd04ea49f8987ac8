/*
 * Fetches stories and highlights lazily and downloads their items. get_stories and highlights_of
 * return sequences that query the server only as they are advanced, keeping their position in a
 * shared Walk object. download_stories and download_highlights_of take one reel at a time from
 * them, choose its target and pass its items to download_items. That function applies the stamp
 * and the filter, then calls download_storyitem, whose result tells whether something new was
 * fetched and so lets fast_update stop early.
 */
#include "fotowellpro/engine/story_downloads.hpp"

#include <algorithm>
#include <chrono>
#include <memory>

#include "fotowellpro/engine/caption_file.hpp"
#include "fotowellpro/engine/download_pic.hpp"
#include "fotowellpro/engine/engine_wrappers.hpp"
#include "fotowellpro/engine/filter_answer.hpp"
#include "fotowellpro/engine/media_presence.hpp"
#include "fotowellpro/engine/metadata_file.hpp"
#include "fotowellpro/engine/pattern_formatter.hpp"
#include "fotowellpro/engine/post_download.hpp"
#include "fotowellpro/engine/prepare_filename.hpp"
#include "fotowellpro/engine/target_paths.hpp"
#include "fotowellpro/engine/title_pictures.hpp"
#include "fotowellpro/engine/user_interrupt.hpp"
#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/structures/json_lookup.hpp"
#include "fotowellpro/text.hpp"

namespace fotowellpro {
namespace {

// The largest number of reel ids sent in one query: 120 ids take three queries of 50, 50 and 20.
constexpr std::size_t kReelsPerQuery = 50;

std::string right_aligned(std::int64_t value, std::size_t width) {
    std::string text = std::to_string(value);
    // The comparison comes before the unsigned subtraction, which would otherwise wrap for a long
    // number. With width 3, 7 becomes "  7" and 1234 is left uncut.
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

// The current time in the local zone, to the microsecond.
DateTime local_now() {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return local_from_timestamp(static_cast<double>(micros) / 1e6);
}

std::vector<std::int64_t> ids_of(const std::vector<Profile>& profiles) {
    std::vector<std::int64_t> ids;
    for (const Profile& profile : profiles)
        ids.push_back(profile.userid());
    return ids;
}

// The items of a story or a highlight, numbered against itemcount; a filtered
// item is named and not counted, one the filter cannot judge is reported and
// not counted. Errors of one item are reported under catcher_text and the
// next item follows.
// Items not newer than newer_than (when given) end the items.
void download_items(FotowellPro& engine, LazySequence<StoryItem> items, std::int64_t itemcount,
                    const StoryItemFilter& filter, bool fast_update,
                    const std::string& catcher_text, const DownloadTarget& target,
                    std::optional<std::int64_t> newer_than = std::nullopt) {
    FotowellProContext& context = engine.context();
    // The number shown for the next item. It advances only for items that pass the filter, so it
    // may end below itemcount.
    std::int64_t count = 1;
    while (auto item = items.next()) {
        check_user_interrupt();
        // The first item at or before the stamp ends the walk instead of being skipped, so items
        // must come newest first for none to be missed.
        if (newer_than && epoch_microseconds(item->date_local()) <= *newer_than)
            break;
        if (filter) {
            // Three answers are possible: true goes on to the download, false logs the skip, and
            // no value moves to the next item without the skip message.
            const std::optional<bool> wanted =
                ask_filter(context, item->text(), [&] { return filter(*item); });
            if (wanted == false)
                context.log("<" + item->text() + " skipped>");
            if (wanted != true)
                continue;
        }
        context.log("[" + right_aligned(count, 3) + "/" + right_aligned(itemcount, 3) + "] ", "",
                    true);
        ++count;
        // Starts as true so that an item whose download throws does not look like one already
        // present and stop a fast_update run.
        bool downloaded = true;
        context.error_catcher(catcher_text,
                              [&] { downloaded = download_storyitem(engine, *item, target); });
        if (fast_update && !downloaded)
            break;
    }
}

}  // namespace

// The login is checked at the call, not when the first story is asked for; the queries wait until
// then.
LazySequence<Story> get_stories(FotowellPro& engine,
                                const std::optional<std::vector<std::int64_t>>& userids) {
    _require_login(engine.context());
    struct Walk {
        std::optional<std::vector<Json>> ids;
        std::size_t next_id = 0;
        Json reels = Json::array();
        std::size_t next_reel = 0;
    };
    // Held by shared_ptr so that copies of the callable share one position and one batch of reels.
    auto walk = std::make_shared<Walk>();
    // An empty list is treated like an absent one: ids stays unset and the first step asks the
    // server for it.
    if (userids && !userids->empty())
        walk->ids = std::vector<Json>(userids->begin(), userids->end());
    // The sequence keeps this pointer, so the engine's context must outlive it.
    FotowellProContext* context = &engine.context();
    return LazySequence<Story>([context, walk]() -> std::optional<Story> {
        if (!walk->ids) {
            Json response = context->graphql_query("d15efd8c0c5b23f0ef71f18bf363c704",
                                                   Json{{"only_stories", true}});
            const Json& user = at_path(response, {"data", "user"});
            // Thrown before ids is set, so advancing the sequence again would repeat the query.
            if (user.is_null())
                throw BadResponseException("Bad stories reel JSON.");
            walk->ids.emplace();
            for (const Json& edge :
                 at_path(user, {"feed_reels_tray", "edge_reels_tray_to_reel", "edges"}))
                walk->ids->push_back(at_path(edge, {"node", "id"}));
        }
        // A loop rather than a single test, because a batch may come back with no reels at all;
        // the next batch is then requested until the ids run out.
        while (walk->next_reel >= walk->reels.size()) {
            if (walk->next_id >= walk->ids->size())
                return std::nullopt;
            const std::size_t end = std::min(walk->next_id + kReelsPerQuery, walk->ids->size());
            Json chunk = Json::array();
            for (; walk->next_id < end; ++walk->next_id)
                chunk.push_back((*walk->ids)[walk->next_id]);
            Json response = context->graphql_query(
                "303a4ae99711322310f25250d988f3b7",
                Json{{"reel_ids", std::move(chunk)}, {"precomposed_overlay", false}});
            walk->reels = at_path(response, {"data", "reels_media"});
            // The index belongs to the batch just replaced and must start over with the new one.
            walk->next_reel = 0;
        }
        return Story(*context, walk->reels[walk->next_reel++]);
    });
}

void download_stories(FotowellPro& engine, const std::optional<std::vector<std::int64_t>>& userids,
                      bool fast_update, const std::string& filename_target,
                      const StoryItemFilter& storyitem_filter, LatestStamps* latest_stamps) {
    FotowellProContext& context = engine.context();
    _require_login(context);
    std::optional<std::size_t> profile_count;
    if (!userids || userids->empty())
        context.log("Retrieving all visible stories...");
    else
        profile_count = userids->size();
    // Wide enough for the largest number: with 12 profiles the third story shows "[ 3/12]".
    // Without a known count the width is 3 and no total is shown.
    const std::size_t width = profile_count ? std::to_string(*profile_count).size() : 3;

    auto stories = get_stories(engine, userids);
    std::int64_t number = 0;
    while (auto story = stories.next()) {
        ++number;
        const std::string name = story->owner_username();
        std::string prefix = "[" + right_aligned(number, width);
        if (profile_count)
            prefix += "/" + right_aligned(static_cast<std::int64_t>(*profile_count), width);
        context.log(prefix + "] Retrieving stories from profile " + name + ".");
        // Stays empty without a store, and download_items then applies no date limit.
        std::optional<std::int64_t> newer_than;
        DateTime reached;
        if (latest_stamps) {
            newer_than = epoch_microseconds(latest_stamps->get_last_story_timestamp(name));
            // Taken before the items are fetched, so a story posted during the download is still
            // newer than the stamp and is picked up by the next run.
            reached = local_now();
        }
        const DownloadTarget target = filename_target.empty() ? name : filename_target;
        download_items(engine, story->get_items(), story->itemcount(), storyitem_filter,
                       fast_update, "Download story from user " + name, target, newer_than);
        // An exception leaving download_items skips this, so the old stamp still applies next
        // time. The stamp is set per owner, so stories finished earlier keep theirs.
        if (latest_stamps)
            latest_stamps->set_last_story_timestamp(name, reached);
    }
}

// An empty profile list becomes an empty id list, which the other overload reads as all visible
// stories.
void download_stories(FotowellPro& engine, const std::vector<Profile>& profiles, bool fast_update,
                      const std::string& filename_target, const StoryItemFilter& storyitem_filter,
                      LatestStamps* latest_stamps) {
    download_stories(engine, std::optional(ids_of(profiles)), fast_update, filename_target,
                     storyitem_filter, latest_stamps);
}

// Downloads the item's video, picture or both, then writes its caption and metadata beside them
// under the same base path. The files written after the media do not affect the result.
bool download_storyitem(FotowellPro& engine, const StoryItem& item, const DownloadTarget& target) {
    FotowellProContext& context = engine.context();
    const DateTime date = item.date_local();
    const std::string template_path = item_template_path(engine, item, target);
    // Starts from the picture's address. The directory is created here, before it is known whether
    // anything needs fetching.
    std::string base = prepare_filename(template_path, [&] { return item.url(); });

    // Captures base by reference, so after the video branch changes it, the picture is checked and
    // stored under the new base as well. An existing file gives false without a download.
    auto fetch = [&](const std::string& extension, const std::string& url) {
        return exists_noting(context, base + extension) ? false
                                                        : download_pic(engine, base, url, date);
    };
    bool downloaded = false;
    bool video_missing = false;
    if (item.is_video() && engine.settings().download_videos) {
        if (const auto video_url = item.video_url()) {
            // With "{filename}" in the pattern, the video's address gives another name than the
            // picture's. From here on the thumbnail, caption and metadata follow the video's name,
            // which keeps the item's files together.
            base = prepare_filename(template_path, [&] { return *video_url; });
            downloaded = fetch(".mp4", *video_url);
        } else {
            // Makes the picture stand in for the video even when thumbnails are turned off.
            video_missing = true;
        }
    }
    // The picture's result is the item's result whenever it is fetched.
    if (video_missing || !item.is_video() || engine.settings().download_video_thumbnails)
        downloaded = fetch(".jpg", item.url());

    // Stripped first, so a pattern that yields only white space writes no caption file.
    const std::string caption(strip_space(
        ArbitraryItemFormatter(item).format(engine.settings().storyitem_metadata_txt_pattern)));
    if (!caption.empty())
        save_caption(engine, base, date, caption);
    if (engine.settings().save_metadata)
        save_metadata_json(engine, base, item);
    // Finishes the item's log output, which download_items began with the counter.
    context.log("");
    return downloaded;
}

namespace {

// Unlike get_stories, one query brings the whole list of highlights, and each step then builds one
// Highlight from it. The owner, when known, is handed to each of them.
LazySequence<Highlight> highlights_of(FotowellPro& engine, std::int64_t userid,
                                      const std::optional<Profile>& owner) {
    _require_login(engine.context());
    struct Walk {
        std::optional<Json> edges;
        std::size_t index = 0;
    };
    // Shared between copies of the callable, as in get_stories, so they advance together.
    auto walk = std::make_shared<Walk>();
    FotowellProContext* context = &engine.context();
    return LazySequence<Highlight>([context, walk, userid, owner]() -> std::optional<Highlight> {
        if (!walk->edges) {
            Json response = context->graphql_query("7c16654f22c819fb63d1183034a5162f",
                                                   Json{{"user_id", userid},
                                                        {"include_chaining", false},
                                                        {"include_reel", false},
                                                        {"include_suggested_users", false},
                                                        {"include_logged_out_extras", false},
                                                        {"include_highlight_reels", true}});
            const Json& reels = at_path(response, {"data", "user", "edge_highlight_reels"});
            // Checked before edges is set, so a bad answer is not kept as an empty list.
            if (reels.is_null())
                throw BadResponseException("Bad highlights reel JSON.");
            // Copies the edges out of the response, which is gone once this block ends.
            walk->edges = at_key(reels, "edges");
        }
        if (walk->index >= walk->edges->size())
            return std::nullopt;
        return Highlight(*context, at_key((*walk->edges)[walk->index++], "node"), owner);
    });
}

void download_highlights_of(FotowellPro& engine, LazySequence<Highlight> highlights,
                            bool fast_update, const std::optional<std::string>& filename_target,
                            const StoryItemFilter& storyitem_filter) {
    FotowellProContext& context = engine.context();
    while (auto highlight = highlights.next()) {
        const std::string name = highlight->owner_username();
        const std::string title = highlight->title();
        // An absent or empty file name target gives each highlight its own place below the owner's
        // name, so the items of different titles stay apart.
        const DownloadTarget target =
            filename_target && !filename_target->empty()
                ? DownloadTarget(*filename_target)
                : DownloadTarget::two_level(name, title, engine.settings().sanitize_paths);
        context.log("Retrieving highlights \"" + title + "\" from profile " + name);
        download_highlight_cover(engine, *highlight, target);
        download_items(engine, highlight->get_items(), highlight->itemcount(), storyitem_filter,
                       fast_update, "Download highlights \"" + title + "\" from user " + name,
                       target);
    }
}

}  // namespace

LazySequence<Highlight> get_highlights(FotowellPro& engine, std::int64_t userid) {
    // Only the id is known here, so the highlights are built without an owner profile.
    return highlights_of(engine, userid, std::nullopt);
}

LazySequence<Highlight> get_highlights(FotowellPro& engine, const Profile& user) {
    // Checked before the profile is asked for its id; highlights_of checks again for callers that
    // come with an id alone.
    _require_login(engine.context());
    return highlights_of(engine, user.userid(), user);
}

void download_highlights(FotowellPro& engine, std::int64_t userid, bool fast_update,
                         const std::optional<std::string>& filename_target,
                         const StoryItemFilter& storyitem_filter) {
    // The sequence is still unqueried when passed on, so a bad response surfaces inside
    // download_highlights_of.
    download_highlights_of(engine, get_highlights(engine, userid), fast_update, filename_target,
                           storyitem_filter);
}

void download_highlights(FotowellPro& engine, const Profile& user, bool fast_update,
                         const std::optional<std::string>& filename_target,
                         const StoryItemFilter& storyitem_filter) {
    download_highlights_of(engine, get_highlights(engine, user), fast_update, filename_target,
                           storyitem_filter);
}

void download_highlight_cover(FotowellPro& engine, const Highlight& highlight,
                              const DownloadTarget& target) {
    // The cover shares the target of the highlight's items, and the "cover" suffix tells it apart
    // from them.
    download_title_pic(engine, highlight.cover_url(), target, "cover", highlight.owner_profile());
}

}  // namespace fotowellpro
