/*
 * Keeps one job's changing state behind a mutex, so that a status change, its log line and its
 * resume flags appear together to readers. A run moves the status from pending onwards, while
 * cancel, the resume steps and retire decide whether another run may follow. The mutex is not
 * recursive: methods ending in _locked expect the caller to hold it and must not call the public
 * ones. Only the stop flag is atomic, so it can be polled without the lock. Log text is escaped
 * once on arrival, then copied or unescaped by the readers.
 */
#include "app/job_status.hpp"

#include <utility>

#include "app/profile_parts.hpp"

namespace fotowell::app {

namespace {

// The default dump throws on invalid UTF-8; this handler writes the replacement character instead,
// so stray bytes in a log or file name cannot break an answer.
std::string json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Reverses the escaping by parsing the content as one JSON string. The content must start and end
// between whole escapes, which holds for offsets from line_starts_.
std::string unescaped(std::string_view json_content) {
    std::string quoted;
    quoted.reserve(json_content.size() + 2);
    quoted.append(1, '"').append(json_content).append(1, '"');
    return Json::parse(quoted).get<std::string>();
}

Json progress_json(std::int64_t done, const std::optional<std::int64_t>& total,
                   const std::string& part) {
    return Json{{"done", done},
                {"total", total ? Json(*total) : Json(nullptr)},
                {"part", part.empty() ? Json(nullptr) : Json(part)}};
}

}  // namespace

// parts_ is worked out from request_ and target_type_, not from the parameters, since request has
// been moved from by then. Members initialize in declaration order, so parts_ must stay declared
// after both.
JobStatus::JobStatus(std::string job_id, std::string target, TargetKind target_type,
                     DownloadRequest request)
    : job_id_(std::move(job_id)),
      target_(std::move(target)),
      target_type_(target_type),
      request_(std::move(request)),
      parts_(job_parts(request_, target_type_)) {}

JobState JobStatus::status() const {
    std::lock_guard<std::mutex> hold(lock_);
    return status_;
}

void JobStatus::set_status(JobState status) {
    std::lock_guard<std::mutex> hold(lock_);
    status_ = status;
}

std::optional<std::string> JobStatus::error_message() const {
    std::lock_guard<std::mutex> hold(lock_);
    return error_message_;
}

void JobStatus::set_error_message(std::optional<std::string> message) {
    std::lock_guard<std::mutex> hold(lock_);
    error_message_ = std::move(message);
}

void JobStatus::fail(const std::string& message) {
    std::lock_guard<std::mutex> hold(lock_);
    status_ = JobState::failed;
    error_message_ = message;
}

bool JobStatus::complete_unless_cancelled() {
    std::lock_guard<std::mutex> hold(lock_);
    if (status_ == JobState::cancelled)
        return false;
    status_ = JobState::completed;
    // Only completion forgets the part; after a failure or cancel it stays, so that a resume can
    // go on from it.
    resume_part_.clear();
    return true;
}

void JobStatus::add_log(std::string_view message) {
    std::lock_guard<std::mutex> hold(lock_);
    append_log_locked(message);
}

// Needs lock_ held. For "ab\nc" the first piece is stored as ab, a backslash and n, so
// line_starts_ gets 4; then c follows without an entry, as its line is still open. log_size_ ends
// at 4 raw bytes while logs_json_ holds 5, so offsets from one must not be used in the other.
void JobStatus::append_log_locked(std::string_view message) {
    // Escaped a line at a time, so each line's start is known; a line feed is
    // never part of a longer UTF-8 sequence, so splitting there is safe.
    while (!message.empty()) {
        const std::size_t feed = message.find('\n');
        const std::size_t size = feed == std::string_view::npos ? message.size() : feed + 1;
        const std::string quoted = json_text(Json(std::string(message.substr(0, size))));
        log_size_ += size;
        // Drops the quotes that dump puts around the piece, leaving content that can be joined to
        // what is already there.
        logs_json_.append(quoted, 1, quoted.size() - 2);
        if (feed != std::string_view::npos)
            line_starts_.push_back(logs_json_.size());
        message.remove_prefix(size);
    }
}

void JobStatus::clear_logs() {
    std::lock_guard<std::mutex> hold(lock_);
    // Swapping with an empty string gives the memory back, which clear() need not do. Text, size
    // and line starts are reset together; line numbers begin at 0 again afterwards.
    std::string().swap(logs_json_);
    log_size_ = 0;
    std::vector<std::size_t>().swap(line_starts_);
}

std::string JobStatus::logs() const {
    std::lock_guard<std::mutex> hold(lock_);
    return unescaped(logs_json_);
}

void JobStatus::append_logs_json(std::string& out, std::size_t from_line) const {
    std::lock_guard<std::mutex> hold(lock_);
    std::size_t offset = 0;
    // A line past the last known start maps to the end of the text, so nothing is appended; an
    // offset equal to the size is still valid for append.
    if (from_line > 0)
        offset = from_line <= line_starts_.size() ? line_starts_[from_line - 1] : logs_json_.size();
    out.append(logs_json_, offset);
}

void JobStatus::cancel() {
    std::lock_guard<std::mutex> hold(lock_);
    stop_.store(true);
    status_ = JobState::cancelled;
    resume_queued_ = false;
    // Uses the _locked form because add_log would wait for the mutex this method already holds.
    append_log_locked("\nCancellation requested...\n");
}

bool JobStatus::resumable_locked() const {
    return !retired_ && (status_ == JobState::cancelled || status_ == JobState::failed);
}

// Needs lock_ held and a job that may resume. The stop flag has to be cleared before a new run
// begins, or that run would see the old cancel and stop at once.
void JobStatus::prepare_resume_locked() {
    stop_.store(false);
    error_message_.reset();
    status_ = JobState::pending;
    append_log_locked("\n--- Resuming task ---\n");
}

bool JobStatus::begin_resume() {
    std::lock_guard<std::mutex> hold(lock_);
    if (!resumable_locked())
        return false;
    prepare_resume_locked();
    return true;
}

bool JobStatus::queue_resume() {
    std::lock_guard<std::mutex> hold(lock_);
    if (!resumable_locked())
        return false;
    // Asking again while a resume is queued still answers true but writes no second log line.
    if (!resume_queued_)
        append_log_locked("\nWaiting for the current run to stop before resuming...\n");
    resume_queued_ = true;
    return true;
}

bool JobStatus::take_queued_resume() {
    std::lock_guard<std::mutex> hold(lock_);
    // The flag is cleared whatever the outcome, so one request starts at most one run, and a job
    // retired in the meantime starts none.
    const bool queued = resume_queued_ && !retired_;
    resume_queued_ = false;
    if (queued)
        prepare_resume_locked();
    return queued;
}

bool JobStatus::resume_queued() const {
    std::lock_guard<std::mutex> hold(lock_);
    return resume_queued_;
}

// Once retired_ is set nothing clears it, and resumable_locked then refuses further resumes. The
// check and the mark share one lock, so a resume either makes the job pending first and blocks
// removal, or comes too late and is refused.
bool JobStatus::retire() {
    std::lock_guard<std::mutex> hold(lock_);
    if (is_active(status_))
        return false;
    retired_ = true;
    resume_queued_ = false;
    stop_.store(true);
    return true;
}

bool JobStatus::retired() const {
    std::lock_guard<std::mutex> hold(lock_);
    return retired_;
}

// Copies and unescapes the tail under the lock but splits it into lines afterwards, so that
// writers wait less. With "ab\ncd\ne" line_starts_ is {4, 8}: from 1 reads at offset 4 and gets
// "cd\ne".
LogSlice JobStatus::log_from(std::size_t from) const {
    std::string tail;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Past the end: the same answer as for a log of that many lines.
        if (from > line_starts_.size())
            return LogSlice{{}, line_starts_.size(), {}};
        const std::size_t offset = from == 0 ? 0 : line_starts_[from - 1];
        tail = unescaped(std::string_view(logs_json_).substr(offset));
    }
    LogSlice slice = slice_log_lines(tail, 0);
    // The slice was counted from the start of the tail; adding `from` turns it into a line number
    // of the whole log.
    slice.next += from;
    return slice;
}

void JobStatus::set_progress(std::int64_t done, std::optional<std::int64_t> total) {
    std::lock_guard<std::mutex> hold(lock_);
    done_ = done;
    total_ = total;
}

// Resets done_, so a caller restoring saved progress must call set_progress after this.
void JobStatus::begin_part(const std::string& part, std::optional<std::int64_t> total) {
    std::lock_guard<std::mutex> hold(lock_);
    part_ = part;
    resume_part_ = part;
    done_ = 0;
    total_ = total;
}

std::string JobStatus::part() const {
    std::lock_guard<std::mutex> hold(lock_);
    return part_;
}

std::string JobStatus::resume_part() const {
    std::lock_guard<std::mutex> hold(lock_);
    return resume_part_;
}

void JobStatus::set_resume_part(const std::string& part) {
    std::lock_guard<std::mutex> hold(lock_);
    resume_part_ = part;
}

Json JobStatus::to_dict() const {
    std::lock_guard<std::mutex> hold(lock_);
    return Json{{"job_id", job_id_},
                {"target", target_},
                {"target_type", to_text(target_type_)},
                {"status", to_text(status_)},
                {"logs", unescaped(logs_json_)},
                {"error_message", error_message_ ? Json(*error_message_) : Json(nullptr)},
                {"progress", progress_json(done_, total_, part_)},
                {"parts", parts_},
                {"resume_queued", resume_queued_}};
}

Json JobStatus::summary() const {
    std::lock_guard<std::mutex> hold(lock_);
    return Json{{"job_id", job_id_},
                {"target", target_},
                {"target_type", to_text(target_type_)},
                {"status", to_text(status_)},
                {"error_message", error_message_ ? Json(*error_message_) : Json(nullptr)},
                {"progress", progress_json(done_, total_, part_)},
                {"parts", parts_},
                {"resume_queued", resume_queued_},
                {"log_size", log_size_}};
}

std::string JobStatus::to_json_text() const {
    std::string text;
    text.reserve(json_text_size_hint());
    append_json_text(text);
    return text;
}

// Takes the lock itself, so it must be called before append_json_text locks, not within it. The
// log may grow in between; the result only sizes a buffer.
std::size_t JobStatus::json_text_size_hint() const {
    std::lock_guard<std::mutex> hold(lock_);
    return logs_json_.size() + target_.size() + 256;
}

// Builds the object of to_dict by hand, so a field added there has to be added here too. The log
// goes in as stored, between quotes, because it is already escaped; the other texts pass through
// json_text.
void JobStatus::append_json_text(std::string& text) const {
    std::lock_guard<std::mutex> hold(lock_);
    text += "{\"job_id\":";
    text += json_text(job_id_);
    text += ",\"target\":";
    text += json_text(target_);
    text += ",\"target_type\":";
    text += json_text(to_text(target_type_));
    text += ",\"status\":";
    text += json_text(to_text(status_));
    text += ",\"logs\":\"";
    text += logs_json_;
    text += '"';
    text += ",\"error_message\":";
    text += error_message_ ? json_text(*error_message_) : "null";
    text += ",\"progress\":{\"done\":";
    text += std::to_string(done_);
    text += ",\"total\":";
    text += total_ ? std::to_string(*total_) : "null";
    text += ",\"part\":";
    text += part_.empty() ? "null" : json_text(part_);
    text += "},\"parts\":";
    text += json_text(Json(parts_));
    text += ",\"resume_queued\":";
    text += resume_queued_ ? "true" : "false";
    text += '}';
}

}  // namespace fotowell::app
