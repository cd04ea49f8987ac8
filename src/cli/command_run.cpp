/*
 * Carries out one command from its parsed options to its exit status. run_command classifies the
 * targets, compiles the filters and builds the engine, then sets up the session, the signal
 * handlers and the optional stamps store. It bundles these in a Run and hands it to run_targets,
 * which downloads all profiles as one set and then the other targets one by one. Errors the engine
 * has stored by the end decide between the two normal exit statuses.
 */
#include "cli/command_run.hpp"

#include <iostream>
#include <memory>
#include <vector>

#include "cli/command_filters.hpp"
#include "cli/command_session.hpp"
#include "cli/command_targets.hpp"
#include "cli/exit_status.hpp"
#include "cli/stop_signals.hpp"
#include "fotowellpro/engine/collection_downloads.hpp"
#include "fotowellpro/engine/latest_stamps.hpp"
#include "fotowellpro/engine/post_download.hpp"
#include "fotowellpro/engine/profile_downloads.hpp"
#include "fotowellpro/engine/profile_identity.hpp"
#include "fotowellpro/engine/story_downloads.hpp"
#include "fotowellpro/engine/user_interrupt.hpp"
#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/structures/post.hpp"

namespace fotowell::cli {
namespace {

using namespace fotowellpro;

// Borrows everything from run_command, whose locals must outlive it. The stamps pointer is null
// unless --latest-stamps was given.
struct Run {
    const CommandOptions& options;
    FotowellPro& engine;
    const CommandFilters& filters;
    LatestStamps* stamps;
};

// Checks the names first and then downloads the resulting profiles in a single call.
void download_profile_set(const Run& run, const std::vector<std::string>& names) {
    FotowellProContext& context = run.engine.context();
    std::vector<Profile> profiles;
    // Each name has its own error_catcher call, and only a name whose check returns is added to
    // the set.
    for (const std::string& name : names)
        context.error_catcher(
            name, [&] { profiles.push_back(check_profile_id(run.engine, name, run.stamps)); });
    const CommandOptions& o = run.options;
    ProfilesDownloadOptions options;
    options.profile_pic = o.profile_pic;
    // --profile-pic-only overrides the options that ask for more: with --stories beside it,
    // stories is still false here.
    options.posts = o.posts && !o.profile_pic_only;
    options.tagged = o.tagged && !o.profile_pic_only;
    options.igtv = o.igtv && !o.profile_pic_only;
    options.highlights = o.highlights && !o.profile_pic_only;
    options.stories = o.stories && !o.profile_pic_only;
    options.reels = o.reels && !o.profile_pic_only;
    options.fast_update = o.fast_update;
    options.post_filter = run.filters.post;
    options.storyitem_filter = run.filters.storyitem;
    options.latest_stamps = run.stamps;
    options.max_count = o.max_count;
    download_profiles(run.engine, profiles, options);
}

// Handles one target that is not a profile. Exceptions are left to the caller, which wraps this
// call in error_catcher.
void download_other(const Run& run, const CommandTarget& target) {
    FotowellPro& engine = run.engine;
    const CommandOptions& o = run.options;
    const PostPredicate& filter = run.filters.post;
    switch (target.kind) {
        case TargetKind::hashtag:
            // The only case here that obeys --no-profile-pic, --no-posts and --profile-pic-only;
            // the count limit and the post filter apply to location, feed and saved posts too.
            download_hashtag(engine, target.value, o.max_count, filter, o.fast_update,
                             o.profile_pic, o.posts && !o.profile_pic_only);
            break;
        case TargetKind::location:
            download_location(engine, target.value, o.max_count, filter, o.fast_update);
            break;
        case TargetKind::feed:
            download_feed_posts(engine, o.max_count, o.fast_update, filter);
            break;
        case TargetKind::saved:
            download_saved_posts(engine, o.max_count, o.fast_update, filter);
            break;
        case TargetKind::stories:
            engine.context().log("Downloading stories");
            download_stories(engine, std::nullopt, o.fast_update, ":stories", run.filters.storyitem,
                             run.stamps);
            break;
        case TargetKind::post: {
            // Named explicitly on the command line, so neither the post filter nor the count limit
            // is applied.
            const Post post = Post::from_shortcode(engine.context(), target.value);
            // A single post joins its owner's folder.
            download_post(engine, post, post.owner_username());
            break;
        }
        // Not reached from run_targets, which skips profiles before calling.
        case TargetKind::profile:
            break;
    }
}

// Profiles go first wherever they stand on the command line: "#cats anna" fetches anna before the
// tag. The rest keep their order.
int run_targets(const Run& run, const std::vector<std::pair<std::string, CommandTarget>>& targets) {
    std::vector<std::string> profile_names;
    for (const auto& [text, target] : targets)
        if (target.kind == TargetKind::profile)
            profile_names.push_back(target.value);
    if (!profile_names.empty())
        download_profile_set(run, profile_names);
    for (const auto& [text, target] : targets) {
        if (target.kind == TargetKind::profile)
            continue;
        // Stands outside error_catcher, so an interrupt noticed between two targets goes directly
        // to run_command and ends the run.
        check_user_interrupt();
        // The text as the user typed it labels the target's errors.
        run.engine.context().error_catcher(text, [&] { download_other(run, target); });
    }
    return run.engine.has_stored_errors() ? EXIT_SOME_FAILED : EXIT_DONE;
}

}  // namespace

// The phases run in a fixed order, and each failure caught here has its own message and exit
// status.
int run_command(const CommandOptions& options, std::istream& input) {
    // Everything that can be refused is refused before the first request.
    std::vector<std::pair<std::string, CommandTarget>> targets;
    // Declared outside the try block because the later phases use it.
    std::unique_ptr<FotowellPro> engine;
    CommandFilters filters;
    try {
        for (const std::string& text : options.targets)
            targets.emplace_back(text, classify_command_target(text));
        filters = compile_filters(options);
        engine = std::make_unique<FotowellPro>(options.engine);
    } catch (const UsageError& error) {
        std::cerr << "fotowellpro: " << error.what() << "\n";
        return EXIT_USAGE;
    } catch (const fotowellpro::Error& error) {
        std::cerr << "fotowellpro: " << error.what() << "\n";
        return EXIT_USAGE;
    }
    // Created after the engine and so destroyed before it, on every return below.
    FotowellProScope close_at_end(*engine);
    try {
        establish_session(*engine, options, input);
    } catch (const LoginFailed& failure) {
        std::cerr << "fotowellpro: login failed: " << failure.what() << "\n";
        return EXIT_LOGIN_FAILED;
    }
    // Installed only once the session stands, so until here the stop signals keep the handling
    // they had.
    install_stop_signal_handlers();
    try {
        // Owns the store for the whole of run_targets, which sees only the raw pointer.
        std::unique_ptr<LatestStamps> stamps;
        if (options.latest_stamps)
            stamps = std::make_unique<LatestStamps>(
                options.latest_stamps->empty() ? get_default_stamps_filename(options.config_dir)
                                               : *options.latest_stamps);
        return run_targets({options, *engine, filters, stamps.get()}, targets);
    } catch (const UserInterruptException& interrupt) {
        // This handler comes before the general one, so that an interrupt ends with
        // EXIT_INTERRUPTED and not with EXIT_SOME_FAILED.
        std::cerr << "\n" << interrupt.what() << "\n";
        return EXIT_INTERRUPTED;
    } catch (const std::exception& error) {
        // Outside the engine's errors (a cancel by the service, a pattern that
        // names nothing, a full disk): the run ends here.
        engine->context().error(error.what());
        return EXIT_SOME_FAILED;
    }
}

}  // namespace fotowell::cli
