#pragma once

// Where a job stands. Kept as an enum inside the service; the words below are
// what the API answers and the saved task list carry.

#include <optional>
#include <string_view>

namespace fotowell::app {

enum class JobState { pending, running, completed, failed, cancelled };

// "pending", "running", "completed", "failed" or "cancelled".
std::string_view to_text(JobState state);
// The state a word names; nothing for any other text.
std::optional<JobState> parse_job_state(std::string_view text);

// Pending or running: the job has a run ahead of it or under way.
bool is_active(JobState state);

}  // namespace fotowell::app
