/*
 * Chooses which parts of a profile a job downloads and runs them one at a time. job_parts turns
 * the request into part names, and run_profile_part takes one such name, checks for a stop and a
 * session, and runs the part with a counting filter. That filter reports progress to the JobStatus
 * and is also where a stop request interrupts a running part. An engine error becomes a text for
 * the caller, while a cancel travels on as an exception.
 */
#include "app/profile_parts.hpp"

#include <map>

#include "app/error_wording.hpp"
#include "app/job_status.hpp"
#include "fotowellpro/engine/collection_downloads.hpp"
#include "fotowellpro/engine/story_downloads.hpp"
#include "fotowellpro/exceptions.hpp"

using namespace fotowellpro;

namespace fotowell::app {

namespace {

struct PartInfo {
    const char* title;
    bool needs_session;
};

const std::map<std::string, PartInfo>& part_infos() {
    static const std::map<std::string, PartInfo> infos = {
        {"posts", {"profile posts", false}},  {"tagged", {"tagged posts", false}},
        {"reels", {"reels", false}},          {"igtv", {"IGTV videos", false}},
        {"highlights", {"highlights", true}}, {"stories", {"stories", true}},
    };
    return infos;
}

// Counts the items a part reaches and stops it when asked to: the engine's
// filters run before each item, outside its own error handling.
class ItemCounter {
  public:
    explicit ItemCounter(JobStatus& job, std::optional<std::int64_t> total)
        : job_(job), total_(total) {}

    // Reports the items before this one, then counts it: three items show 0, 1 and 2, and finish()
    // shows 3. It returns true for every item, so it filters nothing out; a stop leaves by
    // check_stop's exception.
    bool reached() {
        check_stop(job_);
        job_.set_progress(seen_++, total_);
        return true;
    }
    void finish() { job_.set_progress(seen_, total_); }

  private:
    // Held by reference, so the job must outlive the counter.
    JobStatus& job_;
    std::optional<std::int64_t> total_;
    std::int64_t seen_ = 0;
};

void run_part(const std::string& part, FotowellPro& engine, JobStatus& job, const Profile& profile,
              LatestStamps* latest_stamps) {
    job.begin_part(part, std::nullopt);
    // Only the IGTV count is asked for beforehand; the other parts report progress without a
    // total.
    std::optional<std::int64_t> total;
    if (part == "igtv")
        total = profile.igtvcount();
    ItemCounter counter(job, total);
    // Both filters refer to the local `counter`, so they are good only until run_part returns.
    auto post_seen = [&counter](const Post&) { return counter.reached(); };
    auto item_seen = [&counter](const StoryItem&) { return counter.reached(); };
    if (part == "tagged")
        download_tagged(engine, profile, false, std::nullopt, post_seen, latest_stamps);
    else if (part == "reels")
        download_reels(engine, profile, false, post_seen, latest_stamps);
    else if (part == "igtv")
        download_igtv(engine, profile, false, post_seen, latest_stamps);
    else if (part == "highlights")
        download_highlights(engine, profile, false, std::nullopt, item_seen);
    else if (part == "stories")
        // Into the profile's folder, as a profile download keeps its stories.
        download_stories(engine, std::vector<Profile>{profile}, false, profile.username(),
                         item_seen, latest_stamps);
    // Not reached when the engine call throws, so a part that failed or was cancelled keeps the
    // last progress it reported.
    counter.finish();
}

}  // namespace

std::vector<std::string> job_parts(const DownloadRequest& request, TargetKind target_type) {
    // Tested before only_profile_pic, so a hashtag gives "posts" whatever the request's flags say.
    if (target_type == TargetKind::hashtag)
        return {"posts"};
    if (request.only_profile_pic)
        return {};
    std::vector<std::string> parts;
    // The order here is the order of the returned parts.
    const std::pair<const char*, bool> asked[] = {
        {"posts", request.posts}, {"tagged", request.tagged},         {"reels", request.reels},
        {"igtv", request.igtv},   {"highlights", request.highlights}, {"stories", request.stories},
    };
    for (const auto& [part, wanted] : asked)
        if (wanted)
            parts.push_back(part);
    return parts;
}

std::string part_title(const std::string& part) {
    const auto found = part_infos().find(part);
    return found == part_infos().end() ? part : found->second.title;
}

void check_stop(const JobStatus& job) {
    if (job.stop_requested())
        throw AbortDownloadException("Download cancelled by user.");
}

std::optional<std::string> run_profile_part(const std::string& part, FotowellPro& engine,
                                            JobStatus& job, const Profile& profile,
                                            LatestStamps* latest_stamps) {
    const std::string title = part_title(part);
    // Checked before the heading is logged, so a job already stopped logs no further part.
    check_stop(job);
    job.add_log("\nDownloading " + title + "...\n");
    // at() throws on a name that part_infos() lacks, and does so outside the try below, so `part`
    // must be one of its keys.
    if (part_infos().at(part).needs_session && !engine.context().is_logged_in()) {
        job.add_log("Skipping " + title + ": needs a session.\n");
        // A skipped part returns the same empty result as a finished one; only the log tells them
        // apart.
        return std::nullopt;
    }
    try {
        run_part(part, engine, job, profile, latest_stamps);
    } catch (const AbortDownloadException&) {
        // Passed on so that the caller sees the cancel, not an error text for this part.
        throw;
    } catch (const Error& error) {
        // Engine errors and malformed answers end this part only.
        const std::string friendly = friendly_error_message(error);
        job.add_log("ERROR: Downloading " + title + " failed: " + friendly + "\n");
        return friendly;
    }
    return std::nullopt;
}

}  // namespace fotowell::app
