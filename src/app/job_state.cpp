/*
 * Converts job states to their words and back through one table, so both directions agree.
 */
#include "app/job_state.hpp"

#include "app/enum_words.hpp"

namespace fotowell::app {

namespace {

constexpr EnumWords<JobState, 5> WORDS{{
    {JobState::pending, "pending"},
    {JobState::running, "running"},
    {JobState::completed, "completed"},
    {JobState::failed, "failed"},
    {JobState::cancelled, "cancelled"},
}};

}  // namespace

std::string_view to_text(JobState state) {
    return word_of(WORDS, state);
}

std::optional<JobState> parse_job_state(std::string_view text) {
    return value_of(WORDS, text);
}

// False for completed, failed and cancelled; JobStatus::retire refuses removal while this is true.
bool is_active(JobState state) {
    return state == JobState::pending || state == JobState::running;
}

}  // namespace fotowell::app
