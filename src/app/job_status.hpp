#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/download_request.hpp"
#include "app/http_json.hpp"
#include "app/job_state.hpp"
#include "app/log_lines.hpp"
#include "app/target_kind.hpp"

namespace fotowell::app {

// One download job: its request, status and growing log. Shared between the
// registry, the handlers and the runner; every member is safe to use from
// any thread.
class JobStatus {
  public:
    JobStatus(std::string job_id, std::string target, TargetKind target_type,
              DownloadRequest request);

    const std::string& job_id() const { return job_id_; }
    const std::string& target() const { return target_; }
    TargetKind target_type() const { return target_type_; }
    const DownloadRequest& request() const { return request_; }

    JobState status() const;
    void set_status(JobState status);
    std::optional<std::string> error_message() const;
    void set_error_message(std::optional<std::string> message);
    // Status "failed" with its message, in one step so readers never see half.
    void fail(const std::string& message);
    // "completed" unless a cancel got in first; checked and set in one step
    // so a cancel cannot slip in between. True when it completed the job.
    bool complete_unless_cancelled();

    void add_log(std::string_view message);
    void clear_logs();
    // The log as text, and as JSON string content (escaped, without quotes)
    // from a line on: line n starts after the n-th line feed.
    std::string logs() const;
    void append_logs_json(std::string& out, std::size_t from_line = 0) const;
    // The log from line `from` on, for readers that already hold the rest.
    LogSlice log_from(std::size_t from) const;

    // The stop flag: set by cancel, cleared by resume, tested by the runner.
    bool stop_requested() const { return stop_.load(); }
    void request_stop() { stop_.store(true); }
    void clear_stop() { stop_.store(false); }

    // Each step below is taken under the job's lock, so cancel, resume and
    // removal never see one another half done.
    // Stop flag, "cancelled", a dropped queued resume and the log line.
    void cancel();
    // From "cancelled" or "failed" back to "pending" for a new run; false in
    // any other status or once removed.
    bool begin_resume();
    // The same, deferred until the current run has ended; false as above.
    bool queue_resume();
    // Begins the queued resume, if one is queued and the job is still
    // registered; called when the previous run has ended.
    bool take_queued_resume();
    bool resume_queued() const;
    // Marks the job removed from the registry, unless it is pending or
    // running: its run is asked to stop and a queued resume never starts.
    bool retire();
    bool retired() const;

    // Items handled so far in the part running; total stays unknown until the
    // runner learns it.
    void set_progress(std::int64_t done, std::optional<std::int64_t> total);
    // A part of the job starts: its progress counts from zero, and a resume
    // after a stop goes on from it.
    void begin_part(const std::string& part, std::optional<std::int64_t> total);
    std::string part() const;
    // The part a new run starts from; empty: from the first. Cleared when a
    // run completes.
    std::string resume_part() const;
    void set_resume_part(const std::string& part);
    // What the job downloads, in the order it runs them (see job_parts()).
    const std::vector<std::string>& parts() const { return parts_; }

    Json to_dict() const;
    // The job object without its log, with the log's size in bytes instead,
    // so a reader can tell when to fetch more of it.
    Json summary() const;
    // The same object as compact JSON text.
    std::string to_json_text() const;
    void append_json_text(std::string& out) const;
    // About the length of that text, to size a buffer for many jobs at once.
    std::size_t json_text_size_hint() const;

  private:
    void append_log_locked(std::string_view message);
    bool resumable_locked() const;
    void prepare_resume_locked();

    const std::string job_id_;
    const std::string target_;
    const TargetKind target_type_;
    const DownloadRequest request_;
    const std::vector<std::string> parts_;

    mutable std::mutex lock_;
    JobState status_ = JobState::pending;
    std::optional<std::string> error_message_;
    // The log is kept once, escaped as it grows, so that listing many long
    // logs costs little more than copying them.
    std::string logs_json_;
    std::vector<std::size_t> line_starts_;  // offsets in logs_json_ after each line feed
    std::size_t log_size_ = 0;              // bytes of the unescaped log
    bool resume_queued_ = false;
    bool retired_ = false;
    std::int64_t done_ = 0;
    std::optional<std::int64_t> total_;
    std::string part_;
    std::string resume_part_;
    std::atomic<bool> stop_{false};
};

}  // namespace fotowell::app
