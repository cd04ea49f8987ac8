/*
 * Keeps the jobs in a vector shared between threads, with each method holding the one lock for its
 * whole run. Lookups compare ids one by one. A job leaves the list only once its own retire() has
 * agreed, both for a single removal and for clearing.
 */
#include "app/job_registry.hpp"

#include <algorithm>

namespace fotowell::app {

void JobRegistry::add(std::shared_ptr<JobStatus> job) {
    std::lock_guard<std::mutex> hold(lock_);
    jobs_.push_back(std::move(job));
}

std::shared_ptr<JobStatus> JobRegistry::find(const std::string& job_id) const {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& job : jobs_)
        if (job->job_id() == job_id)
            return job;
    return nullptr;
}

std::string JobRegistry::list_json() const {
    std::lock_guard<std::mutex> hold(lock_);
    // Two brackets, then a comma's room per job: three jobs hinting 100 each reserve 305 bytes,
    // which spares regrowing a long text.
    std::size_t size = 2;
    for (const auto& job : jobs_)
        size += job->json_text_size_hint() + 1;
    std::string text;
    text.reserve(size);
    text += '[';
    for (const auto& job : jobs_) {
        if (text.size() > 1)
            text += ',';
        job->append_json_text(text);
    }
    text += ']';
    return text;
}

std::vector<std::shared_ptr<JobStatus>> JobRegistry::snapshot() const {
    std::lock_guard<std::mutex> hold(lock_);
    // Copies the pointers, so the caller can use the jobs without the lock, even those removed
    // meanwhile.
    return jobs_;
}

Json JobRegistry::list_summaries() const {
    std::lock_guard<std::mutex> hold(lock_);
    Json list = Json::array();
    for (const auto& job : jobs_)
        list.push_back(job->summary());
    return list;
}

JobRegistry::Removal JobRegistry::remove_inactive(const std::string& job_id) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = std::find_if(jobs_.begin(), jobs_.end(),
                           [&](const auto& job) { return job->job_id() == job_id; });
    if (it == jobs_.end())
        return Removal::not_found;
    if (!(*it)->retire())
        return Removal::active;
    jobs_.erase(it);
    return Removal::removed;
}

void JobRegistry::clear_inactive() {
    std::lock_guard<std::mutex> hold(lock_);
    // The predicate acts as well as tests: retire() is called once on each job, and those that
    // refuse stay.
    std::erase_if(jobs_, [](const auto& job) { return job->retire(); });
}

}  // namespace fotowell::app
