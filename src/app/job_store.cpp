/*
 * Turns the registry's jobs into one JSON document and back. Saving compares the jobs' summaries
 * with those of the last write and rewrites the whole file when they differ; loading rebuilds each
 * job and records its summaries as already saved. Call load before the first save, since a save
 * with nothing recorded overwrites the file. save_mutex_ guards the comparison and the write,
 * stop_mutex_ only the saver thread's stop flag. The registry given to start_saving must outlive
 * this object, because the thread keeps a reference to it.
 */
#include "app/job_store.hpp"

#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "fotowellpro/damaged_file.hpp"
#include "fotowellpro/json.hpp"
#include "fotowellpro/private_files.hpp"

namespace fs = std::filesystem;

namespace fotowell::app {

namespace {

// What decides whether the list changed since it was written.
std::string summaries_of(const std::vector<std::shared_ptr<JobStatus>>& jobs) {
    // A summary leaves out the log but includes its size, so new log lines count as a change
    // without the text being compared.
    std::string summaries;
    for (const auto& job : jobs)
        summaries += job->summary().dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    return summaries;
}

std::string last_lines(const JobStatus& job) {
    // Asking past the end returns no lines, just the number of finished ones. With 450 of them,
    // from becomes 250 and the last 200 are kept, plus any unfinished line; with 200 or fewer the
    // whole log is kept.
    const std::size_t count = job.log_from(std::numeric_limits<std::size_t>::max()).next;
    const std::size_t from =
        count > JobStore::KEPT_LOG_LINES ? count - JobStore::KEPT_LOG_LINES : 0;
    LogSlice slice = job.log_from(from);
    std::string text;
    for (const std::string& line : slice.lines)
        text += line + "\n";
    return text + slice.partial;
}

Json saved_job(const JobStatus& job) {
    Json entry = job.summary();
    // The size describes the full log, while the entry may carry only its end.
    entry.erase("log_size");
    entry["request"] = job.request().to_json();
    entry["resume_part"] = job.resume_part();
    entry["logs"] = last_lines(job);
    return entry;
}

// A word the list does not know means the file is not one this program wrote.
template <typename Value>
Value known_word(const Json& entry, const char* key,
                 std::optional<Value> (*parse)(std::string_view)) {
    const std::string word = entry.at(key).get<std::string>();
    if (const std::optional<Value> value = parse(word))
        return *value;
    throw std::runtime_error("unknown " + std::string(key) + " \"" + word + "\"");
}

// Throws when a required key is missing, has the wrong type or holds an unknown word; load catches
// that. A saved "resume_queued" is not read, so a queued resume does not outlive the program.
std::shared_ptr<JobStatus> restored_job(const Json& entry) {
    const Json& progress = entry.at("progress");
    auto job = std::make_shared<JobStatus>(
        entry.at("job_id").get<std::string>(), entry.at("target").get<std::string>(),
        known_word(entry, "target_type", parse_target_kind),
        DownloadRequest::from_body(JsonBody(entry.at("request").dump())));
    job->add_log(entry.at("logs").get<std::string>());
    // Lists saved before parts existed have neither key.
    const Json part = progress.value("part", Json());
    if (part.is_string())
        job->begin_part(part.get<std::string>(), std::nullopt);
    // Follows begin_part, which sets the resume part too: a completed job has a part but an empty
    // resume part. set_progress comes later for the same reason, as begin_part puts the count back
    // to zero.
    job->set_resume_part(entry.value("resume_part", std::string()));
    job->set_progress(progress.at("done").get<std::int64_t>(),
                      progress.at("total").is_null()
                          ? std::nullopt
                          : std::optional<std::int64_t>(progress.at("total").get<std::int64_t>()));
    const JobState status = known_word(entry, "status", parse_job_state);
    if (is_active(status)) {
        // Its run ended with the program; the resume file it left (if any)
        // lets Resume go on from there.
        job->set_status(JobState::cancelled);
        job->set_error_message(JobStore::STOPPED_MESSAGE);
        job->add_log(std::string("\n") + JobStore::STOPPED_MESSAGE + "\n");
    } else {
        job->set_status(status);
        const Json& error = entry.at("error_message");
        if (!error.is_null())
            job->set_error_message(error.get<std::string>());
    }
    return job;
}

}  // namespace

// A settings path without a directory gives a plain file name, taken relative to the working
// directory.
fs::path job_store_path(const fs::path& settings_file) {
    return settings_file.parent_path() / "fotowell_jobs.json";
}

JobStore::JobStore(fs::path file) : file_(std::move(file)) {}

JobStore::~JobStore() {
    {
        // Set under the mutex so that the saver cannot miss it between testing the flag and
        // starting to wait.
        std::lock_guard<std::mutex> hold(stop_mutex_);
        stopping_ = true;
    }
    stop_changed_.notify_all();
    if (saver_.joinable())
        saver_.join();
}

std::vector<std::shared_ptr<JobStatus>> JobStore::load() {
    std::vector<std::shared_ptr<JobStatus>> jobs;
    std::ifstream in(file_, std::ios::binary);
    if (!in) {
        // Nothing to write until a task exists.
        std::lock_guard<std::mutex> hold(save_mutex_);
        last_saved_ = summaries_of(jobs);
        return jobs;
    }
    std::ostringstream text;
    text << in.rdbuf();
    in.close();
    try {
        const Json list = fotowellpro::parse_json(text.str());
        // One bad entry rejects the whole list: the exception leaves the loop, and the jobs
        // restored before it are cleared below.
        for (const Json& entry : list.at("jobs"))
            jobs.push_back(restored_job(entry));
        std::lock_guard<std::mutex> hold(save_mutex_);
        // The file may still say "running" for a job now cancelled. It needs no rewrite for that,
        // since another load would convert it the same way.
        last_saved_ = summaries_of(jobs);
    } catch (const std::exception& error) {
        std::cout << "The saved task list " << file_.string() << " could not be read ("
                  << error.what() << "); ";
        try {
            std::cout << "it was moved to " << fotowellpro::move_damaged_aside(file_).string();
        } catch (const fs::filesystem_error& move_error) {
            std::cout << "it could not be moved aside either (" << move_error.what() << ")";
        }
        std::cout << " and the task list starts empty." << std::endl;
        jobs.clear();
    }
    return jobs;
}

void JobStore::save_if_changed(const JobRegistry& registry) {
    // Held from snapshot to write, so that of two callers the later one cannot be overwritten with
    // an older list.
    std::lock_guard<std::mutex> hold(save_mutex_);
    const auto jobs = registry.snapshot();
    // Taken before the entries are built: a change that alters a summary in between makes the next
    // comparison differ and is written then.
    std::string summaries = summaries_of(jobs);
    if (summaries == last_saved_)
        return;
    Json list = Json::array();
    for (const auto& job : jobs)
        list.push_back(saved_job(*job));
    try {
        const Json document{{"jobs", std::move(list)}};
        fotowellpro::write_private_file(
            file_, document.dump(-1, ' ', false, Json::error_handler_t::replace));
        // Updated only after the write succeeded, so a failed one leaves the old value and the
        // next call tries again.
        last_saved_ = std::move(summaries);
    } catch (const std::exception& error) {
        // Tried again with the next change; the jobs in memory are unharmed.
        std::cout << "Could not save the task list: " << error.what() << std::endl;
    }
}

// Call this once at most: assigning to a std::thread that is still running ends the program.
void JobStore::start_saving(const JobRegistry& registry) {
    saver_ = std::thread([this, &registry] {
        std::unique_lock<std::mutex> hold(stop_mutex_);
        while (!stopping_) {
            stop_changed_.wait_for(hold, std::chrono::seconds(1));
            // Released during the save, so the destructor can set the flag without waiting for the
            // disk. A notified wait still goes through one save before the loop tests the flag.
            hold.unlock();
            save_if_changed(registry);
            hold.lock();
        }
    });
}

}  // namespace fotowell::app
