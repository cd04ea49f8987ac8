/*
 * Runs one download job from its stored request to a final status. run_download_job sets the
 * running status and turns exceptions into a cancelled or failed job; run_steps inside it
 * classifies the target, builds an engine for this job, routes its output to the log, loads the
 * session and then walks a hashtag or a profile. Both kinds fetch their posts through
 * download_posts, while a profile may have further parts. Errors in those parts are collected and
 * listed at the end, whereas an error while walking posts ends the job.
 */
#include "app/download_job_runner.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/download_options.hpp"
#include "app/error_wording.hpp"
#include "app/profile_parts.hpp"
#include "app/session_controller.hpp"
#include "app/target_classification.hpp"
#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "fotowellpro/engine/latest_stamps.hpp"
#include "fotowellpro/engine/post_download.hpp"
#include "fotowellpro/engine/post_walk.hpp"
#include "fotowellpro/engine/session_files.hpp"
#include "fotowellpro/engine/title_pictures.hpp"
#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/paths.hpp"
#include "fotowellpro/structures/hashtag.hpp"
#include "fotowellpro/structures/json_lookup.hpp"
#include "fotowellpro/structures/profile.hpp"
#include "fotowellpro/structures/profile_collections.hpp"
#include "fotowellpro/text.hpp"

namespace fs = std::filesystem;
using namespace fotowellpro;

namespace fotowell::app {

const std::string PARENT_FOLDER_MESSAGE =
    "Invalid download directory path (parent folders '..' not permitted for security).";

namespace {

// Pinned posts sit above newer ones; this many at the top may be older than
// the stamp without ending a walk for new posts.
constexpr std::int64_t POSSIBLY_PINNED = 3;

// Joins the base folder and the sub-folder pattern into the engine's dirname_pattern. Blank or
// missing text falls back to default_dir and "{target}". The base is normalised before the check,
// so that a climb hidden in the middle shows at the front: "a/../../b" becomes "../b" and is
// refused.
std::string directory_pattern(const DownloadRequest& request, const fs::path& default_dir) {
    std::string base(strip_space(request.download_dir.value_or("")));
    if (base.empty())
        base = default_dir.string();
    base = normalize_path_lexically(base);
    if (base.starts_with(".."))
        throw std::runtime_error(PARENT_FOLDER_MESSAGE);
    std::string pattern(strip_space(request.dirname_pattern));
    if (pattern.empty())
        pattern = "{target}";
    return join_paths(base, pattern);
}

// Takes settings by value, so one job's options do not leak into the base settings that the next
// job starts from.
FotowellProSettings engine_settings(const DownloadRequest& request, const std::string& pattern,
                                    FotowellProSettings settings) {
    apply_engine_options(request, settings);
    settings.dirname_pattern = pattern;
    settings.resume_prefix = "iterator";
    return settings;
}

// Both sinks keep a reference to job, so job must outlive the engine's use of them. Ordinary text
// brings its own ending in end, while an error line gets its line feed here.
void route_output_to_log(FotowellPro& engine, JobStatus& job) {
    engine.context().set_log_sink(
        [&job](const std::string& text, const std::string& end, bool) { job.add_log(text + end); });
    engine.context().set_error_sink(
        [&job](const std::string& message, bool) { job.add_log("ERROR: " + message + "\n"); });
}

// A missing name or session file is no failure: the job logs it and goes on anonymously. Other
// errors from loading pass up and end the job.
void load_session(FotowellPro& engine, JobStatus& job, const std::string& username,
                  const fs::path& config_dir) {
    if (username.empty()) {
        job.add_log("No username provided. Running anonymously.\n");
        return;
    }
    job.add_log("Attempting to load session for user: " + username + "...\n");
    try {
        // A name that cannot name a session file must not reach the file
        // system as a path.
        if (!names_session_file(username))
            throw SessionFileNotFoundError(username);
        engine.load_session_from_file(username, find_session_file(config_dir, username));
    } catch (const SessionFileNotFoundError&) {
        job.add_log("Session file for '" + username + "' not found. Running anonymously.\n");
        return;
    }
    job.add_log("Loaded session from file successfully.\n");
}

// Walks posts resumably into target, counting progress from where an earlier
// run stopped. With is_new, the walk ends at the first post past the pinned
// ones that is not new. Returns how many posts it downloaded.
std::int64_t download_posts(FotowellPro& engine, JobStatus& job, NodeIterator<Post>& posts,
                            const std::string& target, const std::optional<Profile>& owner,
                            std::optional<std::int64_t> total,
                            const std::function<bool(const Post&)>& is_new = {}) {
    // The hooks and the step function hold references to this call's arguments and locals, which
    // works because walk_posts is done with them before this function returns.
    PostWalkHooks hooks;
    hooks.check_stop = [&job] { check_stop(job); };
    hooks.progress = [&job, total](std::int64_t done) { job.set_progress(done, total); };
    std::int64_t downloaded = 0;
    walk_posts(
        engine, posts, target, owner,
        [&](const PostWalkStep& step) {
            // True goes on with the walk, false ends it. With a limit of 3, an old post numbered 3
            // is skipped and the walk continues, while an old post numbered 4 stops it.
            if (is_new && !is_new(step.post))
                return step.number <= POSSIBLY_PINNED;
            step.fetch_next_ahead(is_new);
            download_post(engine, step.post, target);
            // Reached when download_post returns; a post whose download throws is not counted.
            ++downloaded;
            return true;
        },
        hooks);
    return downloaded;
}

// A stamp at the epoch means that no earlier run was recorded, so the line then names no date.
// Finding 0 posts without a stamp gives "No posts found.", and 1 post with one gives "Found 1 new
// post since ...".
std::string new_posts_line(std::int64_t found, const DateTime& since) {
    const bool stamped = epoch_microseconds(since) != 0;
    const std::string when = stamped ? " since " + format_datetime(since, "%Y-%m-%d %H:%M") : "";
    if (found == 0)
        return stamped ? "No new posts" + when + ".\n" : "No posts found.\n";
    return "Found " + std::to_string(found) + " new post" + (found == 1 ? "" : "s") + when + ".\n";
}

// A null latest_stamps means a walk through all posts; otherwise the walk fetches what is newer
// than the stored stamp and then moves the stamp.
void download_profile_posts(FotowellPro& engine, JobStatus& job, const Profile& profile,
                            std::int64_t mediacount, LatestStamps* latest_stamps) {
    // How many posts are new is not known before the walk, so that case shows progress without a
    // total.
    job.begin_part("posts", latest_stamps ? std::nullopt : std::optional(mediacount));
    job.add_log("Downloading profile posts...\n");
    NodeIterator<Post> posts = get_posts(profile);
    const std::string name = profile.username();
    if (!latest_stamps) {
        download_posts(engine, job, posts, name, profile, mediacount);
        return;
    }
    const DateTime since = latest_stamps->get_last_post_timestamp(name);
    // The comparison below is strict: a post dated exactly at the stamp, such as the newest one of
    // the last run, is not new and is not fetched again.
    const std::int64_t since_us = epoch_microseconds(since);
    const std::int64_t found = download_posts(
        engine, job, posts, name, profile, std::nullopt,
        [since_us](const Post& post) { return epoch_microseconds(post.date_local()) > since_us; });
    // An error or a cancel passes up before this: the stamp moves only after
    // a whole walk.
    if (const std::optional<Post> newest = posts.first_item())
        latest_stamps->set_last_post_timestamp(name, newest->date_local());
    // since was read before the stamp moved, so the line names the previous run's date.
    job.add_log(new_posts_line(found, since));
}

using PartFailures = std::vector<std::pair<std::string, std::string>>;

// Returns the parts that failed with their messages, empty when none did. Errors while resolving
// the profile or walking its posts are thrown instead, and the parts after them do not run.
PartFailures download_profile(FotowellPro& engine, JobStatus& job, const std::string& value,
                              const fs::path& config_dir) {
    job.add_log("Resolving profile: " + value + "...\n");
    const Profile profile = Profile::from_username(engine.context(), value);
    const std::int64_t mediacount = profile.mediacount();
    job.add_log("Profile: " + profile.username() +
                " | Followers: " + std::to_string(profile.followers()) +
                " | Posts: " + std::to_string(mediacount) + "\n");
    // This option outranks the part boxes: with it set, no part is run even if posts is ticked.
    if (job.request().only_profile_pic) {
        job.add_log("Downloading profile picture only...\n");
        download_profilepic(engine, profile);
        return {};
    }
    // The optional owns the stamps until the function ends; the parts get a plain pointer, null
    // when everything is wanted.
    std::optional<LatestStamps> stamps;
    if (job.request().only_new)
        stamps.emplace(get_default_stamps_filename(config_dir));
    LatestStamps* latest_stamps = stamps ? &*stamps : nullptr;

    // A resumed job goes on with the part it stopped in.
    const std::vector<std::string>& parts = job.parts();
    // With parts posts, stories, reels and a resume part of stories, the loop starts at stories
    // and leaves posts alone. A resume part that is not in the list starts from the first.
    auto part = std::find(parts.begin(), parts.end(), job.resume_part());
    if (part == parts.end())
        part = parts.begin();
    else if (part != parts.begin())
        job.add_log("Continuing with the " + part_title(*part) + ".\n");
    PartFailures failures;
    for (; part != parts.end(); ++part) {
        if (*part == "posts")
            download_profile_posts(engine, job, profile, mediacount, latest_stamps);
        else if (auto failure = run_profile_part(*part, engine, job, profile, latest_stamps))
            failures.emplace_back(*part, *failure);
    }
    return failures;
}

// The folder target uses the resolved name with "#" in front, not the typed value. No is_new is
// passed, so the whole hashtag is walked whatever only_new says.
void download_hashtag(FotowellPro& engine, JobStatus& job, const std::string& value) {
    job.add_log("Resolving hashtag: #" + value + "...\n");
    const Hashtag hashtag = Hashtag::from_name(engine.context(), value);
    job.add_log("Hashtag: #" + hashtag.name() + "\n");
    // The count only feeds the progress display; the walk does without it.
    std::optional<std::int64_t> total;
    // A missing or unreadable count leaves total empty. Other errors, such as a failing request,
    // still end the job.
    try {
        total = hashtag.mediacount();
    } catch (const MissingFieldError&) {
    } catch (const JsonValueError&) {
    }
    job.begin_part("posts", total);
    NodeIterator<Post> posts = hashtag.get_posts_resumable();
    download_posts(engine, job, posts, "#" + hashtag.name(), std::nullopt, total);
}

void run_steps(JobStatus& job, const RuntimeOptions& runtime,
               const FotowellProSettings& base_settings) {
    const DownloadRequest& request = job.request();
    const TargetClassification target = classify_target(request.target);
    // The endpoint refuses these before a job exists; a stored request must not
    // slip through as a profile with an empty name.
    if (target.kind == TargetKind::unsupported)
        throw std::runtime_error(UNSUPPORTED_MESSAGE);
    const std::string pattern = directory_pattern(request, runtime.download_dir);

    // close_at_end is declared after the engine and so is destroyed before it, also when a step
    // throws. The output is routed before the session is loaded, so that messages from loading
    // reach the job log.
    FotowellPro engine(engine_settings(request, pattern, base_settings));
    FotowellProScope close_at_end(engine);
    route_output_to_log(engine, job);
    load_session(engine, job, request.username.value_or(""), runtime.config_dir);

    PartFailures failures;
    if (target.kind == TargetKind::hashtag)
        download_hashtag(engine, job, target.value);
    else
        failures = download_profile(engine, job, target.value, runtime.config_dir);

    // A cancel that came in after the last post check keeps its status.
    if (!job.complete_unless_cancelled())
        return;
    // The job already counts as completed here; failed parts change the closing log text, not the
    // status.
    if (failures.empty()) {
        job.add_log("\nDownload completed successfully!\n");
        return;
    }
    std::string summary = "\nDownload completed, but some parts failed:\n";
    for (const auto& [part, message] : failures)
        summary += "  " + part_title(part) + ": " + message + "\n";
    job.add_log(summary);
}

}  // namespace

// The handler for AbortDownloadException must stay ahead of the one for std::exception, or a
// cancel could be reported as a failure. The last handler takes exceptions of other types, which
// have no what() to word a message from.
void run_download_job(JobStatus& job, const RuntimeOptions& runtime,
                      const FotowellProSettings& base_settings) {
    job.set_status(JobState::running);
    job.add_log("Initializing download engine for job " + job.job_id() + "...\n");
    try {
        run_steps(job, runtime, base_settings);
    } catch (const AbortDownloadException& error) {
        job.set_status(JobState::cancelled);
        job.add_log(std::string("\nDownload cancelled: ") + error.what() + "\n");
    } catch (const std::exception& error) {
        const std::string friendly = friendly_error_message(error);
        job.fail(friendly);
        job.add_log("\nERROR: " + friendly + "\n");
    } catch (...) {
        const std::string friendly = "Unexpected error (unknown).";
        job.fail(friendly);
        job.add_log("\nERROR: " + friendly + "\n");
    }
}

DownloadJobRunner::DownloadJobRunner(RuntimeOptions runtime, FotowellProSettings base_settings)
    : runtime_(std::move(runtime)), base_settings_(std::move(base_settings)) {}

// The shared pointer is held by value for the whole run, which keeps the job alive for the log
// sinks that refer to it.
void DownloadJobRunner::run(std::shared_ptr<JobStatus> job) {
    run_download_job(*job, runtime_, base_settings_);
}

}  // namespace fotowell::app
