/*
 * Downloads several kinds of post collection through one shared loop. Each kind obtains its
 * iterator, fills a PostsLoopOptions and names a target folder, then leaves the walking to
 * posts_download_loop. Tagged posts, reels and IGTV videos go there by way of walk_since_stamp,
 * which can limit a run to posts newer than the last one and moves the stamp forward afterwards.
 * Feed, saved posts, locations and hashtags use no stamps and check the login first.
 */
#include "fotowellpro/engine/collection_downloads.hpp"

#include "fotowellpro/engine/engine_wrappers.hpp"
#include "fotowellpro/engine/metadata_file.hpp"
#include "fotowellpro/engine/pattern_formatter.hpp"
#include "fotowellpro/engine/post_collections.hpp"
#include "fotowellpro/engine/title_pictures.hpp"
#include "fotowellpro/paths.hpp"
#include "fotowellpro/structures/profile_collections.hpp"

namespace fotowellpro {
namespace {

// Sets what the collections have in common; callers add total_count, owner_profile or
// possibly_pinned where they apply. An absent max_count is passed on as absent.
PostsLoopOptions loop_options(bool fast_update, const PostPredicate& post_filter,
                              std::optional<std::int64_t> max_count = {}) {
    PostsLoopOptions options;
    options.fast_update = fast_update;
    options.post_filter = post_filter;
    options.max_count = max_count;
    return options;
}

using StampGetter = DateTime (LatestStamps::*)(const std::string&) const;
using StampSetter = void (LatestStamps::*)(const std::string&, const DateTime&);

// Without a store every post is walked. With one, the walk ends at the first
// post not newer than the stored stamp, and the newest post the iterator saw
// becomes the stamp, also when a stop rule ended the walk; an error passing
// up stores nothing.
void walk_since_stamp(FotowellPro& engine, NodeIterator<Post> posts, const DownloadTarget& target,
                      PostsLoopOptions options, const Profile& profile, LatestStamps* latest_stamps,
                      StampGetter get, StampSetter set) {
    if (!latest_stamps) {
        posts_download_loop(engine, posts, target, options);
        return;
    }
    // The stamp is read once, before the walk, and captured by value, so the comparison does not
    // shift while posts are loaded. Microseconds are compared with a strict "greater": a post
    // dated exactly at the stamp ends the walk, while one a microsecond later is still taken. Both
    // the stored stamp and the post's date come from date_local, so the two must change together.
    const std::string name = profile.username();
    const std::int64_t stamp = epoch_microseconds((latest_stamps->*get)(name));
    options.takewhile = [stamp](const Post& post) {
        return epoch_microseconds(post.date_local()) > stamp;
    };
    posts_download_loop(engine, posts, target, options);
    // This must follow the loop: were the stamp stored first, an exception during the walk would
    // make the next run skip posts that were not fetched. A collection without posts leaves the
    // old stamp as it is.
    if (const std::optional<Post> newest = posts.first_item())
        (latest_stamps->*set)(name, newest->date_local());
}

}  // namespace

void download_feed_posts(FotowellPro& engine, std::optional<std::int64_t> max_count,
                         bool fast_update, const PostPredicate& post_filter) {
    _require_login(engine.context());
    engine.context().log("Retrieving pictures from your feed...");
    auto posts = get_feed_posts(engine);
    posts_download_loop(engine, posts, ":feed", loop_options(fast_update, post_filter, max_count));
}

void download_saved_posts(FotowellPro& engine, std::optional<std::int64_t> max_count,
                          bool fast_update, const PostPredicate& post_filter) {
    FotowellProContext& context = engine.context();
    _require_login(context);
    context.log("Retrieving saved posts...");
    const Profile own = Profile::own_profile(context);
    NodeIterator<Post> posts = get_saved_posts(own);
    PostsLoopOptions options = loop_options(fast_update, post_filter, max_count);
    // The iterator's own count gives the loop a total, which the feed, location and hashtag
    // downloads leave unset.
    options.total_count = posts.count();
    posts_download_loop(engine, posts, ":saved", options);
}

void download_location(FotowellPro& engine, const std::string& location,
                       std::optional<std::int64_t> max_count, const PostPredicate& post_filter,
                       bool fast_update) {
    _require_login(engine.context());
    engine.context().log("Retrieving pictures for location " + location + "...");
    auto posts = get_location_posts(engine, location);
    // The folder is the given text behind a percent sign: location "123" goes to "%123".
    posts_download_loop(engine, posts, "%" + location,
                        loop_options(fast_update, post_filter, max_count));
}

void download_hashtag(FotowellPro& engine, const std::string& name,
                      std::optional<std::int64_t> max_count, const PostPredicate& post_filter,
                      bool fast_update, bool profile_pic, bool posts) {
    FotowellProContext& context = engine.context();
    _require_login(context);
    // Filled inside the callback, so it stays empty when the lookup throws and error_catcher
    // absorbs the error; the test below then skips the download.
    std::optional<Hashtag> hashtag;
    context.error_catcher("Get hashtag #" + name,
                          [&] { hashtag.emplace(Hashtag::from_name(context, name)); });
    // Passing a Hashtag selects the other overload, so this is no recursion.
    if (hashtag)
        download_hashtag(engine, *hashtag, max_count, post_filter, fast_update, profile_pic, posts);
}

void download_hashtag(FotowellPro& engine, const Hashtag& hashtag,
                      std::optional<std::int64_t> max_count, const PostPredicate& post_filter,
                      bool fast_update, bool profile_pic, bool posts) {
    FotowellProContext& context = engine.context();
    // Checked here as well, because callers that already hold a Hashtag enter at this overload.
    _require_login(context);
    const std::string target = "#" + hashtag.name();
    // The picture has an error_catcher of its own, so a failure caught there does not keep the
    // posts below from being walked.
    if (profile_pic)
        context.error_catcher("Download profile picture of " + target,
                              [&] { download_hashtag_profilepic(engine, hashtag); });
    if (posts) {
        context.log("Retrieving pictures with hashtag #" + hashtag.name() + "...");
        NodeIterator<Post> walked = hashtag.get_posts_resumable();
        posts_download_loop(engine, walked, target,
                            loop_options(fast_update, post_filter, max_count));
    }
    // Depends on the setting alone: the metadata is written even with profile_pic and posts both
    // false. An exception from the post loop, which is not caught here, skips it.
    if (engine.settings().save_metadata) {
        // Both names the pattern may use stand for the same text. For the hashtag "cats" each is
        // "#cats", and the metadata path is the resulting directory joined with "#cats".
        const std::string directory = PatternFormatter().format(
            engine.settings().dirname_pattern,
            {{"profile", FormatValue::text(target)}, {"target", FormatValue::text(target)}});
        save_metadata_json(engine, join_paths(directory, target), hashtag);
    }
}

void download_tagged(FotowellPro& engine, const Profile& profile, bool fast_update,
                     const std::optional<DownloadTarget>& target, const PostPredicate& post_filter,
                     LatestStamps* latest_stamps) {
    engine.context().log("Retrieving tagged posts for profile " + profile.username() + ".");
    // A target given by the caller is used unchanged; sanitize_paths matters here just for the
    // two-level default.
    const DownloadTarget folder = target
                                      ? *target
                                      : DownloadTarget::two_level(profile.username(), ":tagged",
                                                                  engine.settings().sanitize_paths);
    // The getter and setter must belong to the same kind of stamp. Mixing kinds would let the
    // tagged walk move, say, the reels stamp, and later reels runs would stop too early.
    walk_since_stamp(engine, get_tagged_posts(profile), folder,
                     loop_options(fast_update, post_filter), profile, latest_stamps,
                     &LatestStamps::get_last_tagged_timestamp,
                     &LatestStamps::set_last_tagged_timestamp);
}

void download_reels(FotowellPro& engine, const Profile& profile, bool fast_update,
                    const PostPredicate& post_filter, LatestStamps* latest_stamps) {
    engine.context().log("Retrieving reels videos for profile " + profile.username() + ".");
    // The options are completed before the call because walk_since_stamp takes them by value and
    // adds its takewhile condition to its own copy.
    PostsLoopOptions options = loop_options(fast_update, post_filter);
    options.owner_profile = profile;
    // The first posts may be pinned ones older than the stamp.
    options.possibly_pinned = 3;
    walk_since_stamp(engine, get_reels(profile), profile.username(), options, profile,
                     latest_stamps, &LatestStamps::get_last_reels_timestamp,
                     &LatestStamps::set_last_reels_timestamp);
}

void download_igtv(FotowellPro& engine, const Profile& profile, bool fast_update,
                   const PostPredicate& post_filter, LatestStamps* latest_stamps) {
    engine.context().log("Retrieving IGTV videos for profile " + profile.username() + ".");
    PostsLoopOptions options = loop_options(fast_update, post_filter);
    // The profile's IGTV count serves as the total for the loop. It counts the whole collection,
    // so a walk ended by the stamp may handle fewer.
    options.total_count = profile.igtvcount();
    options.owner_profile = profile;
    walk_since_stamp(engine, get_igtv_posts(profile), profile.username(), options, profile,
                     latest_stamps, &LatestStamps::get_last_igtv_timestamp,
                     &LatestStamps::set_last_igtv_timestamp);
}

}  // namespace fotowellpro
