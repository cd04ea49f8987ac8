/*
 * Runs the downloads of one or many profiles, part by part. download_profiles removes duplicates,
 * handles each profile in turn through download_one_of_profiles and fetches the stories of all of
 * them together at the end. download_profile is a separate path for a single profile, with "only"
 * options that return early. In both paths the optional parts run inside the context's
 * error_catcher, while access checks and the walk over the posts throw to the caller. When a
 * LatestStamps store is given, it limits what is fetched and is updated after the work it
 * describes.
 */
#include "fotowellpro/engine/profile_downloads.hpp"

#include <functional>
#include <set>

#include "fotowellpro/engine/collection_downloads.hpp"
#include "fotowellpro/engine/metadata_file.hpp"
#include "fotowellpro/engine/pattern_formatter.hpp"
#include "fotowellpro/engine/profile_identity.hpp"
#include "fotowellpro/engine/title_pictures.hpp"
#include "fotowellpro/engine/user_interrupt.hpp"
#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/paths.hpp"
#include "fotowellpro/structures/profile_collections.hpp"
#include "fotowellpro/text.hpp"

namespace fotowellpro {
namespace {

// "<directory of the profile>/<name>_<id>", before save_metadata_json adds
// its ending.
void save_profile_metadata(FotowellPro& engine, const Profile& profile) {
    const std::string name = profile.username();
    // The pattern may use either key, so both are given the same name.
    const std::string directory = PatternFormatter().format(
        engine.settings().dirname_pattern,
        {{"profile", FormatValue::text(name)}, {"target", FormatValue::text(name)}});
    save_metadata_json(engine, join_paths(directory, name + "_" + std::to_string(profile.userid())),
                       profile);
}

// Walks the profile's posts from the top, stopping at the stored stamp if there is a store, and
// moves the stamp forward afterwards.
void walk_profile_posts(FotowellPro& engine, const Profile& profile,
                        const ProfilesDownloadOptions& options) {
    const std::string name = profile.username();
    engine.context().log("Retrieving posts from profile " + name + ".");
    PostsLoopOptions loop;
    loop.fast_update = options.fast_update;
    loop.post_filter = options.post_filter;
    loop.total_count = profile.mediacount();
    loop.owner_profile = profile;
    // Up to three pinned posts at the top may be older than the stamp.
    loop.possibly_pinned = 3;
    loop.max_count = options.max_count;
    if (options.latest_stamps) {
        // Read once before the walk and captured by value, so the limit stays fixed while posts
        // are downloaded.
        const std::int64_t stamp =
            epoch_microseconds(options.latest_stamps->get_last_post_timestamp(name));
        // The comparison is strict: a post dated exactly at the stamp counts as already taken.
        loop.takewhile = [stamp](const Post& post) {
            return epoch_microseconds(post.date_local()) > stamp;
        };
    }
    NodeIterator<Post> posts = get_posts(profile);
    posts_download_loop(engine, posts, name, loop);
    // Reached only when the loop returns normally, so an exception leaves the old stamp for the
    // next run. A walk without a first item leaves it alone too.
    if (options.latest_stamps)
        if (const std::optional<Post> newest = posts.first_item())
            options.latest_stamps->set_last_post_timestamp(name, newest->date_local());
}

// The picture and the metadata come before the access check, so they are handled even for a
// private profile that is then refused. The check throws out of this function, and the parts after
// it do not run.
void download_one_of_profiles(FotowellPro& engine, const Profile& profile,
                              const ProfilesDownloadOptions& options) {
    FotowellProContext& context = engine.context();
    const std::string name = profile.username();
    if (options.profile_pic)
        context.error_catcher("Download profile picture of " + name, [&] {
            download_profilepic_if_new(engine, profile, options.latest_stamps);
        });
    if (engine.settings().save_metadata)
        save_profile_metadata(engine, profile);
    if (options.tagged || options.igtv || options.highlights || options.posts) {
        if (!context.is_logged_in() && profile.is_private())
            throw LoginRequiredException("Login required.");
        // The user's own private profile passes, although nobody follows themselves.
        if (context.username != name && profile.is_private() && !profile.followed_by_viewer())
            throw PrivateProfileNotFollowedException("Private but not followed.");
    }
    if (options.tagged)
        context.error_catcher("Download tagged of " + name, [&] {
            download_tagged(engine, profile, options.fast_update, std::nullopt, options.post_filter,
                            options.latest_stamps);
        });
    if (options.reels)
        context.error_catcher("Download reels of " + name, [&] {
            download_reels(engine, profile, options.fast_update, options.post_filter,
                           options.latest_stamps);
        });
    if (options.igtv)
        context.error_catcher("Download IGTV of " + name, [&] {
            download_igtv(engine, profile, options.fast_update, options.post_filter,
                          options.latest_stamps);
        });
    if (options.highlights)
        context.error_catcher("Download highlights of " + name, [&] {
            download_highlights(engine, profile, options.fast_update, std::nullopt,
                                options.storyitem_filter);
        });
    // The posts come last and outside an error_catcher. Their exception reaches download_profiles,
    // which reports it or passes it on according to raise_errors, and the parts above have run by
    // then.
    if (options.posts)
        walk_profile_posts(engine, profile, options);
}

}  // namespace

void download_profiles(FotowellPro& engine, const std::vector<Profile>& profiles,
                       const ProfilesDownloadOptions& options) {
    FotowellProContext& context = engine.context();
    std::vector<Profile> unique;
    std::set<std::int64_t> seen;
    // Duplicates are recognised by id, not by name, and the first one keeps its place: ids 7, 9, 7
    // leave 7, 9, and the log counts to 2.
    for (const Profile& profile : profiles)
        if (seen.insert(profile.userid()).second)
            unique.push_back(profile);
    const auto count = static_cast<std::int64_t>(unique.size());
    for (std::int64_t i = 0; i < count; ++i) {
        // Stands outside the error_catcher, so whatever it throws ends the whole run instead of
        // being reported as one profile's error.
        check_user_interrupt();
        const Profile& profile = unique[static_cast<std::size_t>(i)];
        const std::string name = profile.username();
        // Numbered as the posts of a walk are.
        context.log(post_number_prefix(i + 1, count) + "Downloading profile " + name);
        const auto block = [&] { download_one_of_profiles(engine, profile, options); };
        // With raise_errors, the first exception leaves the function, so neither the remaining
        // profiles nor the stories are reached.
        if (options.raise_errors)
            block();
        else
            context.error_catcher(name, block);
    }
    // An empty list must not get through, because download_stories takes one to mean all visible
    // stories.
    if (options.stories && !unique.empty())
        context.error_catcher("Download stories", [&] {
            context.log("Downloading stories");
            // The empty file name target puts each story under its owner's name.
            download_stories(engine, unique, options.fast_update, "", options.storyitem_filter,
                             options.latest_stamps);
        });
}

void download_profile(FotowellPro& engine, const std::string& profile_name,
                      const ProfileDownloadOptions& options) {
    // The name is lower-cased before the lookup because check_profile_id compares it exactly with
    // the name the profile reports.
    download_profile(engine, check_profile_id(engine, unicode_lower(profile_name)), options);
}

// The order matters here: the metadata, the block check and the picture come before the private
// profile check, and each "only" option returns before the parts below it. If several are set, the
// picture wins over stories, and stories over tagged posts.
void download_profile(FotowellPro& engine, const Profile& profile,
                      const ProfileDownloadOptions& options) {
    FotowellProContext& context = engine.context();
    const std::string name = profile.username();
    if (engine.settings().save_metadata)
        save_profile_metadata(engine, profile);
    // A block is reported only for a public profile seen while logged in; a private one goes on to
    // its own checks further down.
    if (context.is_logged_in() && profile.has_blocked_viewer() && !profile.is_private())
        throw ProfileNotExistsException("Profile " + name + " has blocked you");
    // profile_pic_only fetches the picture even when profile_pic is false.
    if (options.profile_pic || options.profile_pic_only) {
        context.error_catcher("Download profile picture of " + name,
                              [&] { download_profilepic(engine, profile); });
        // Returning here, before the private profile check, lets a picture-only download work
        // without login or following.
        if (options.profile_pic_only)
            return;
    }
    const bool stories = options.download_stories || options.download_stories_only;
    if (profile.is_private()) {
        if (!context.is_logged_in())
            throw LoginRequiredException("profile " + name + " requires login");
        // Unlike the picture, everything from here on needs a private profile to be followed or to
        // be the user's own.
        if (!profile.followed_by_viewer() && context.username != name)
            throw PrivateProfileNotFollowedException("Profile " + name +
                                                     ": private but not followed.");
    } else if (context.is_logged_in() && !stories) {
        // Reached only for a public profile with a login and no stories requested; stories need a
        // login, so the hint would be wrong for them.
        context.log("profile " + name + " could also be downloaded anonymously.");
    }
    if (stories) {
        if (profile.has_viewable_story())
            context.error_catcher("Download stories of " + name, [&] {
                // The list holds this one id, so it is never empty and cannot turn into a request
                // for all visible stories. The profile's name is the target.
                download_stories(engine, std::vector<std::int64_t>{profile.userid()},
                                 options.fast_update, name, options.storyitem_filter);
            });
        else
            context.log(name + " does not have any stories.");
        if (options.download_stories_only)
            return;
    }
    if (options.download_tagged || options.download_tagged_only) {
        context.error_catcher("Download tagged of " + name, [&] {
            download_tagged(engine, profile, options.fast_update, std::nullopt,
                            options.post_filter);
        });
        if (options.download_tagged_only)
            return;
    }
    // No stamps are involved in this path, so the loop gets no takewhile condition; fast_update is
    // the option passed on for stopping early. An exception from the walk goes to the caller.
    context.log("Retrieving posts from profile " + name + ".");
    PostsLoopOptions loop;
    loop.fast_update = options.fast_update;
    loop.post_filter = options.post_filter;
    loop.total_count = profile.mediacount();
    loop.owner_profile = profile;
    NodeIterator<Post> posts = get_posts(profile);
    posts_download_loop(engine, posts, name, loop);
}

std::string profile_pic_segment(const std::string& url) {
    std::string segment = url.substr(url.rfind('/') == std::string::npos ? 0 : url.rfind('/') + 1);
    return segment.substr(0, segment.find('?'));
}

void download_profilepic_if_new(FotowellPro& engine, const Profile& profile,
                                LatestStamps* latest_stamps) {
    // Without a store there is nothing to compare with, so the picture is requested each time.
    if (!latest_stamps) {
        download_profilepic(engine, profile);
        return;
    }
    const std::string name = profile.username();
    const std::string segment = profile_pic_segment(profile.profile_pic_url_no_iphone());
    // Only the segment is compared, so the same picture served with another query string does not
    // count as new.
    if (segment == latest_stamps->get_profile_pic(name))
        return;
    download_profilepic(engine, profile);
    latest_stamps->set_profile_pic(name, segment);
}

}  // namespace fotowellpro
