#include <gtest/gtest.h>

#include "app/job_status.hpp"

namespace fotowell::testing {
namespace {

using namespace app;

// The listing's text is built by hand for speed; it must stay the very bytes
// the JSON writer gives for the same job, whatever its log holds.
TEST(JobStatusTest, JsonTextIsTheWritersTextOfTheJob) {
    JobStatus job("id-1", "#caf\xc3\xa9", TargetKind::hashtag, DownloadRequest{});
    auto same = [&] {
        EXPECT_EQ(job.to_json_text(),
                  job.to_dict().dump(-1, ' ', false, Json::error_handler_t::replace));
    };
    same();
    job.add_log("Downloading \"q\" \\ path\n");
    job.add_log(std::string("tab\tbell\x07 nul", 14) + std::string(1, '\0') + "\n");
    job.add_log("emoji \xf0\x9f\x98\x80 and broken \xff\xfe bytes\n");
    job.set_status(JobState::running);
    job.set_progress(3, std::nullopt);
    same();
    job.fail("Could not reach \"Instagram\".");
    job.begin_part("posts", 9);
    job.set_progress(4, 9);
    same();
    job.clear_logs();
    same();
    job.add_log("again\n");
    same();
}

// A poll that has seen n lines asks for the rest from line n on.
TEST(JobStatusTest, LogJsonFromALine) {
    JobStatus job("id-1", "x", TargetKind::profile, DownloadRequest{});
    job.add_log("one\ntwo \"q\"\n");
    job.add_log("three ");
    job.add_log("\n");
    const std::pair<std::size_t, std::string> cases[] = {
        {0, R"(one\ntwo \"q\"\nthree \n)"},
        {1, R"(two \"q\"\nthree \n)"},
        {2, R"(three \n)"},
        {3, ""},
        {9, ""},
    };
    for (const auto& [line, expected] : cases) {
        std::string out;
        job.append_logs_json(out, line);
        EXPECT_EQ(out, expected) << line;
    }
    EXPECT_EQ(job.logs(), "one\ntwo \"q\"\nthree \n");
}

// The saved task list and the API carry these words; a list with any other
// word is not one this program wrote.
TEST(JobStatusTest, StatesAndKindsTravelAsTheirWords) {
    const std::pair<JobState, std::string_view> states[] = {
        {JobState::pending, "pending"},     {JobState::running, "running"},
        {JobState::completed, "completed"}, {JobState::failed, "failed"},
        {JobState::cancelled, "cancelled"},
    };
    for (const auto& [state, word] : states) {
        EXPECT_EQ(to_text(state), word);
        EXPECT_EQ(parse_job_state(word), state);
    }
    const std::pair<TargetKind, std::string_view> kinds[] = {
        {TargetKind::profile, "profile"},
        {TargetKind::hashtag, "hashtag"},
        {TargetKind::unsupported, "unsupported"},
    };
    for (const auto& [kind, word] : kinds) {
        EXPECT_EQ(to_text(kind), word);
        EXPECT_EQ(parse_target_kind(word), kind);
    }
    for (const std::string_view word : {"", "Pending", "done", "profile "}) {
        EXPECT_EQ(parse_job_state(word), std::nullopt) << word;
        EXPECT_EQ(parse_target_kind(word), std::nullopt) << word;
    }
}

}  // namespace
}  // namespace fotowell::testing
