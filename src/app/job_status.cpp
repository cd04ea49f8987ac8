#include "app/job_status.hpp"

#include <utility>

namespace fotowell::app {

namespace {

std::string json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json progress_json(std::int64_t done, const std::optional<std::int64_t>& total) {
    return Json{{"done", done}, {"total", total ? Json(*total) : Json(nullptr)}};
}

}  // namespace

JobStatus::JobStatus(std::string job_id, std::string target, std::string target_type,
                     DownloadRequest request)
    : job_id_(std::move(job_id)),
      target_(std::move(target)),
      target_type_(std::move(target_type)),
      request_(std::move(request)) {}

std::string JobStatus::status() const {
    std::lock_guard<std::mutex> hold(lock_);
    return status_;
}

void JobStatus::set_status(const std::string& status) {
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
    status_ = "failed";
    error_message_ = message;
}

bool JobStatus::complete_unless_cancelled() {
    std::lock_guard<std::mutex> hold(lock_);
    if (status_ == "cancelled")
        return false;
    status_ = "completed";
    return true;
}

void JobStatus::add_log(std::string_view message) {
    std::lock_guard<std::mutex> hold(lock_);
    logs_ += message;
    const std::string quoted = json_text(Json(std::string(message)));
    logs_json_.append(quoted, 1, quoted.size() - 2);
}

void JobStatus::clear_logs() {
    std::lock_guard<std::mutex> hold(lock_);
    logs_ = std::string();
    logs_json_ = std::string();
}

LogSlice JobStatus::log_from(std::size_t from) const {
    std::lock_guard<std::mutex> hold(lock_);
    return slice_log_lines(logs_, from);
}

void JobStatus::set_progress(std::int64_t done, std::optional<std::int64_t> total) {
    std::lock_guard<std::mutex> hold(lock_);
    done_ = done;
    total_ = total;
}

Json JobStatus::to_dict() const {
    std::lock_guard<std::mutex> hold(lock_);
    return Json{{"job_id", job_id_},
                {"target", target_},
                {"target_type", target_type_},
                {"status", status_},
                {"logs", logs_},
                {"error_message", error_message_ ? Json(*error_message_) : Json(nullptr)},
                {"progress", progress_json(done_, total_)}};
}

Json JobStatus::summary() const {
    std::lock_guard<std::mutex> hold(lock_);
    return Json{{"job_id", job_id_},
                {"target", target_},
                {"target_type", target_type_},
                {"status", status_},
                {"error_message", error_message_ ? Json(*error_message_) : Json(nullptr)},
                {"progress", progress_json(done_, total_)},
                {"log_size", logs_.size()}};
}

std::string JobStatus::to_json_text() const {
    std::string text;
    text.reserve(json_text_size_hint());
    append_json_text(text);
    return text;
}

std::size_t JobStatus::json_text_size_hint() const {
    std::lock_guard<std::mutex> hold(lock_);
    return logs_json_.size() + target_.size() + 256;
}

void JobStatus::append_json_text(std::string& text) const {
    std::lock_guard<std::mutex> hold(lock_);
    text += "{\"job_id\":";
    text += json_text(job_id_);
    text += ",\"target\":";
    text += json_text(target_);
    text += ",\"target_type\":";
    text += json_text(target_type_);
    text += ",\"status\":";
    text += json_text(status_);
    text += ",\"logs\":\"";
    text += logs_json_;
    text += '"';
    text += ",\"error_message\":";
    text += error_message_ ? json_text(*error_message_) : "null";
    text += ",\"progress\":{\"done\":";
    text += std::to_string(done_);
    text += ",\"total\":";
    text += total_ ? std::to_string(*total_) : "null";
    text += "}}";
}

bool is_active_status(const std::string& status) {
    return status == "pending" || status == "running";
}

}  // namespace fotowell::app
