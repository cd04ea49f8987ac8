// The service program downloads from a fake that fails some of its answers:
// error statuses, connections that break off mid-body and answers that never
// come. Each job must still end with the tree of a clean run.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fake_instagram/fake_program.hpp"
#include "fake_instagram/fourteen_post_tree.hpp"
#include "fake_instagram/service_program.hpp"
#include "support/sandbox.hpp"

namespace fotowell::fake_instagram {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Short enough that a stalled answer costs the job little, long enough that
// a loaded machine does not time out a healthy local answer.
constexpr const char* kRequestTimeout = "2";
// The eleven minutes the rate controller holds after a 429 pass in 0.7 s.
constexpr const char* kRateClockSpeed = "1000";

struct FaultCase {
    const char* name;
    std::vector<std::string> faults;  // --fault values of the fake
    const char* target;
    // What the job's log says when the fault reached it, so a fault that was
    // never injected cannot pass for one that was handled.
    const char* seen_in_log;
};

void PrintTo(const FaultCase& fault_case, std::ostream* out) {
    *out << fault_case.name;
}

std::unique_ptr<FakeProgram> start_fake(const std::vector<std::string>& faults,
                                        std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.end(), {"--posts", "14", "--stall-ms", "60000"});
    return start_faulty_fake(faults, std::move(arguments));
}

std::unique_ptr<ServiceProgram> start_service(const FakeProgram& fake, const fs::path& folder) {
    return std::make_unique<ServiceProgram>(
        fake.host_map(), folder / "home", folder / "service.log",
        std::map<std::string, std::string>{{"FOTOWELL_REQUEST_TIMEOUT", kRequestTimeout},
                                           {"FOTOWELL_RATE_CLOCK_SPEED", kRateClockSpeed}});
}

// Every file of the target's folder that has a final name holds the bytes
// the fake serves for it.
void expect_only_complete_files(const fs::path& root, const std::string& feed) {
    for (const std::string& name : files_in(root)) {
        if (name.ends_with(".temp") || name.ends_with(".json.xz"))
            continue;
        EXPECT_EQ(read_file(root / name), served_bytes(feed, name)) << name;
    }
}

class NetworkFaultTest : public testing::Sandbox,
                         public ::testing::WithParamInterface<FaultCase> {};

TEST_P(NetworkFaultTest, JobCompletesWithTheTreeOfACleanRun) {
    const FaultCase& fault_case = GetParam();
    const auto fake = start_fake(fault_case.faults);
    const auto service_program = start_service(*fake, sandbox_dir());
    ServiceProgram& service = *service_program;

    const fs::path downloads = sandbox_dir() / "downloads";
    // Far below the fake's stall of 60 s: a job that waited for a stalled
    // answer rather than time it out cannot end in time.
    const Json job =
        service.wait_for_job(service.start_download(Json{{"target", fault_case.target},
                                                         {"download_dir", downloads.string()}}),
                             40s);

    const std::string log = job.value("logs", "");
    EXPECT_EQ(job["status"], "completed") << log;
    EXPECT_NE(log.find(fault_case.seen_in_log), std::string::npos) << log;

    const std::string target = fault_case.target;
    const std::string feed = target.starts_with("#") ? target.substr(1) : target;
    const fs::path root = downloads / target;
    // Equal sets also say no temporary file was left behind.
    EXPECT_EQ(files_in(root), expected_files());
    for (const std::string& name : expected_files())
        EXPECT_EQ(read_file(root / name), served_bytes(feed, name)) << name;
}

INSTANTIATE_TEST_SUITE_P(
    FaultModes, NetworkFaultTest,
    ::testing::Values(
        FaultCase{"media_500", {"media:500:2"}, "fake_user", "500 Internal Server Error"},
        FaultCase{"media_429", {"media:429:2"}, "fake_user", "429 Too Many Requests"},
        FaultCase{"media_429_retry_after",
                  {"media:429-retry-after:2"},
                  "fake_user",
                  "429 Too Many Requests"},
        FaultCase{"media_drop", {"media:drop:2"}, "fake_user", "transfer closed with"},
        FaultCase{
            "media_drop_chunked", {"media:drop-chunked:2"}, "fake_user", "transfer closed with"},
        FaultCase{"media_stall", {"media:stall:1"}, "fake_user", "Read timed out"},
        FaultCase{"graphql_500", {"graphql:500:2"}, "fake_user", "500 Internal Server Error"},
        FaultCase{"graphql_429", {"graphql:429:1"}, "fake_user", "The request will be retried in"},
        FaultCase{"graphql_429_retry_after",
                  {"graphql:429-retry-after:1"},
                  "fake_user",
                  "The request will be retried in"},
        FaultCase{"graphql_stall", {"graphql:stall:1"}, "fake_user", "Read timed out"},
        FaultCase{"api_500", {"api:500:2"}, "#cats", "500 Internal Server Error"},
        FaultCase{"api_429", {"api:429:1"}, "#cats", "The request will be retried in"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

using BrokenTransferTest = testing::Sandbox;

// A media host that breaks off every transfer: the job fails after its
// attempts, keeps no partial file under a final name and saves where it
// stopped; once the host is healthy again its Resume completes the tree.
TEST_F(BrokenTransferTest, JobFailsAfterItsAttemptsAndItsResumeCompletes) {
    auto fake = start_fake({"media:drop:100000"});
    const auto service = start_service(*fake, sandbox_dir());
    const fs::path downloads = sandbox_dir() / "downloads";
    const fs::path root = downloads / "fake_user";
    const std::string job_id = service->start_download(
        Json{{"target", "fake_user"}, {"download_dir", downloads.string()}});
    const Json failed = service->wait_for_job(job_id, 40s);
    EXPECT_EQ(failed["status"], "failed") << failed.dump(1);
    EXPECT_NE(failed.value("logs", "").find("transfer closed with"), std::string::npos)
        << failed.dump(1);
    expect_only_complete_files(root, "fake_user");
    bool resume_file = false;
    for (const std::string& name : files_in(root))
        resume_file = resume_file || name.ends_with(".json.xz");
    EXPECT_TRUE(resume_file) << failed.dump(1);

    const int port = fake->port();
    fake.reset();
    fake = start_fake({}, {"--port", std::to_string(port)});
    auto [resumed, answer] = service->post("/api/jobs/" + job_id + "/resume", Json::object());
    ASSERT_EQ(resumed, 200) << answer.dump();
    const Json job = service->wait_for_job(job_id, 40s);
    EXPECT_EQ(job["status"], "completed") << job.dump(1);
    EXPECT_EQ(files_in(root), expected_files());
    expect_only_complete_files(root, "fake_user");
}

}  // namespace
}  // namespace fotowell::fake_instagram
