// The service program under load: rounds of eight download jobs at once
// while fifty clients keep polling the job list and the jobs' logs, as many
// open UI tabs would. FOTOWELL_LOAD_TEST_SECONDS sets how long the load lasts
// (10 s by default; scripts/load-test.sh runs it longer).

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_instagram/child_process.hpp"
#include "fake_instagram/fake_instagram_server.hpp"
#include "fake_instagram/fourteen_post_tree.hpp"
#include "fake_instagram/service_program.hpp"
#include "support/sandbox.hpp"

namespace fotowell::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fake_instagram::Json;

constexpr int kJobsPerRound = 8;
constexpr int kPollers = 50;

std::chrono::seconds load_duration() {
    const char* text = std::getenv("FOTOWELL_LOAD_TEST_SECONDS");
    const int seconds = text ? std::atoi(text) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 10);
}

// Job ids the pollers may ask for, and those deleted since: a log that is
// gone because its job was deleted is no failure.
class KnownJobs {
  public:
    void set_current(std::vector<std::string> ids) {
        std::lock_guard lock(mutex_);
        current_ = std::move(ids);
    }
    void mark_deleted(const std::string& id) {
        std::lock_guard lock(mutex_);
        deleted_.insert(id);
    }
    std::string pick(std::size_t seed) {
        std::lock_guard lock(mutex_);
        return current_.empty() ? "" : current_[seed % current_.size()];
    }
    bool deleted(const std::string& id) {
        std::lock_guard lock(mutex_);
        return deleted_.contains(id);
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> current_;
    std::set<std::string> deleted_;
};

// One UI tab: the job list without logs, a job's new log lines, now and then
// the whole list with every log. Failures are kept as text.
void poll(std::stop_token stop, int port, int number, KnownJobs& jobs, std::atomic<long>& requests,
          std::vector<std::string>& failures, std::mutex& failed) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60, 0);
    auto fail = [&](const std::string& what) {
        std::lock_guard lock(failed);
        failures.push_back(what);
    };
    for (std::size_t round = number; !stop.stop_requested(); ++round) {
        const std::string id = jobs.pick(round);
        const std::string path = round % 10 == 0 ? "/api/jobs"
                                 : round % 2 == 0 || id.empty()
                                     ? "/api/jobs?logs=0"
                                     : "/api/jobs/" + id + "/log?from=" + std::to_string(round);
        const auto result = client.Get(path.c_str());
        ++requests;
        if (!result)
            fail(path + ": " + httplib::to_string(result.error()));
        else if (result->status != 200 && !(result->status == 404 && jobs.deleted(id)))
            fail(path + ": " + std::to_string(result->status) + " " + result->body);
        std::this_thread::sleep_for(100ms);
    }
}

class ServiceLoadTest : public Sandbox {};

TEST_F(ServiceLoadTest, EveryRequestAnswersEveryJobCompletesAndMemoryStaysFlat) {
    fake_instagram::FakeInstagramServer::Options options;
    options.posts = 14;
    options.report_unanswered = false;
    // A connection per request: the service's many connections never wait
    // for one the fake keeps open for a client gone quiet.
    options.keep_alive = false;
    fake_instagram::FakeInstagramServer fake(options);
    fake.start();
    fake_instagram::ServiceProgram service(fake.host_map(), sandbox_dir() / "home",
                                           sandbox_dir() / "service.log");

    std::atomic<long> requests{0};
    KnownJobs jobs;
    std::vector<std::string> failures;
    std::mutex failed;
    // Stopped and joined however the test body ends, a thrown wait included.
    std::vector<std::jthread> pollers;
    for (int i = 0; i < kPollers; ++i)
        pollers.emplace_back(poll, service.port(), i, std::ref(jobs), std::ref(requests),
                             std::ref(failures), std::ref(failed));

    // Each round's jobs go to folders of their own, half of them a profile,
    // half a hashtag, and are deleted once checked so that records do not
    // pile up over a long run.
    const auto run_round = [&](int round) {
        std::vector<std::string> ids;
        std::vector<fs::path> roots;
        for (int i = 0; i < kJobsPerRound; ++i) {
            const std::string target = i % 2 == 0 ? "fake_user" : "#cats";
            const fs::path folder =
                sandbox_dir() / ("round" + std::to_string(round)) / std::to_string(i);
            ids.push_back(service.start_download(
                Json{{"target", target}, {"download_dir", folder.string()}}));
            roots.push_back(folder / target);
        }
        jobs.set_current(ids);
        for (int i = 0; i < kJobsPerRound; ++i) {
            const Json job = service.wait_for_job(ids[i], 300s, 100ms);
            ASSERT_EQ(job["status"], "completed") << job.dump(1);
            const std::string feed = i % 2 == 0 ? "fake_user" : "cats";
            ASSERT_EQ(fake_instagram::files_in(roots[i]), fake_instagram::expected_files());
            for (const std::string& name : fake_instagram::expected_files())
                ASSERT_EQ(fake_instagram::read_file(roots[i] / name),
                          fake_instagram::served_bytes(feed, name))
                    << roots[i] / name;
        }
        for (const std::string& id : ids) {
            jobs.mark_deleted(id);
            ASSERT_EQ(service.del("/api/jobs/" + id), 200);
        }
        fs::remove_all(sandbox_dir() / ("round" + std::to_string(round)));
    };

    // The first round warms the service up: its threads, pools and caches.
    run_round(0);
    const long warm_kib = fake_instagram::resident_kib(service.pid());
    const auto end = std::chrono::steady_clock::now() + load_duration();
    int rounds = 1;
    while (!HasFatalFailure() && (rounds < 2 || std::chrono::steady_clock::now() < end))
        run_round(rounds++);
    const long end_kib = fake_instagram::resident_kib(service.pid());
    for (auto& poller : pollers)
        poller.request_stop();
    pollers.clear();

    std::cout << "load: " << rounds << " rounds of " << kJobsPerRound << " jobs, " << requests
              << " polls; resident memory after the first round " << warm_kib << " KiB, at the end "
              << end_kib << " KiB" << std::endl;
    EXPECT_TRUE(failures.empty()) << failures.size() << " failed, the first: " << failures.front();
    ASSERT_GT(warm_kib, 0);
    // Generous: allocator arenas and the sanitizers' own records settle at
    // their own pace; a leak of a job's records or logs grows without bound.
    // AddressSanitizer holds freed memory back in its quarantine, so there
    // resident memory grows by design and says nothing.
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(end_kib, warm_kib + warm_kib / 2 + 16 * 1024);
#endif
}

}  // namespace
}  // namespace fotowell::testing
