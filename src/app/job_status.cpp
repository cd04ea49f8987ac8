#include "app/job_status.hpp"

#include <utility>

namespace fotowell::app {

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
    logs_.emplace_back(message);
}

void JobStatus::clear_logs() {
    std::lock_guard<std::mutex> hold(lock_);
    logs_.clear();
}

void JobStatus::set_progress(std::int64_t done, std::optional<std::int64_t> total) {
    std::lock_guard<std::mutex> hold(lock_);
    done_ = done;
    total_ = total;
}

Json JobStatus::to_dict() const {
    std::lock_guard<std::mutex> hold(lock_);
    std::string joined;
    for (const auto& fragment : logs_)
        joined += fragment;
    Json progress{{"done", done_}, {"total", total_ ? Json(*total_) : Json(nullptr)}};
    return Json{{"job_id", job_id_},
                {"target", target_},
                {"target_type", target_type_},
                {"status", status_},
                {"logs", std::move(joined)},
                {"error_message", error_message_ ? Json(*error_message_) : Json(nullptr)},
                {"progress", std::move(progress)}};
}

bool is_active_status(const std::string& status) {
    return status == "pending" || status == "running";
}

}  // namespace fotowell::app
