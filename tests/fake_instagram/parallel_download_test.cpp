// Jobs with several media transfers at once against the fake: they must end
// exactly as a job of one transfer at a time, stop at once when cancelled and
// resume to the full tree.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_instagram/fake_program.hpp"
#include "fake_instagram/fourteen_post_tree.hpp"
#include "fake_instagram/service_program.hpp"
#include "support/sandbox.hpp"

namespace fotowell::fake_instagram {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Post 7 of the fake is a carousel whose second slide is a video.
constexpr const char* kPost7Video = "2023-11-15_05-13-20_UTC_2.mp4";

std::unique_ptr<FakeProgram> start_fake(const std::vector<std::string>& faults, int posts,
                                        int stall_ms = 60000, int delay_ms = 0) {
    return start_faulty_fake(
        faults, {"--posts", std::to_string(posts), "--stall-ms", std::to_string(stall_ms),
                 "--delay-ms", std::to_string(delay_ms)});
}

std::unique_ptr<ServiceProgram> start_service(const FakeProgram& fake, const fs::path& folder) {
    return std::make_unique<ServiceProgram>(
        fake.host_map(), folder / "home", folder / "service.log",
        std::map<std::string, std::string>{{"FOTOWELL_REQUEST_TIMEOUT", "5"}});
}

Json download_request(const fs::path& downloads, int parallel) {
    return Json{{"target", "fake_user"},
                {"download_dir", downloads.string()},
                {"parallel_downloads", parallel}};
}

// Every file of a folder tree with its size, a hash of its bytes and its
// modification time; of a resume file only its name, as its content says
// when it was written.
using Tree = std::map<std::string, std::string>;

Tree tree_of(const fs::path& root) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        if (entry.path().string().ends_with(".json.xz")) {
            tree[fs::relative(entry.path(), root).string()] = "resume file";
            continue;
        }
        const std::string bytes = read_file(entry.path());
        tree[fs::relative(entry.path(), root).string()] =
            std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>{}(bytes)) +
            " " + std::to_string(entry.last_write_time().time_since_epoch().count());
    }
    return tree;
}

// The log without what differs between any two jobs: the job's id and the
// download folder.
std::string comparable_log(std::string log, const std::string& job_id, const fs::path& downloads) {
    for (const std::string& text : {job_id, downloads.string()})
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at))
            log.replace(at, text.size(), "<>");
    return log;
}

struct FinishedJob {
    std::string status;
    std::string log;  // comparable_log
    Tree tree;
};

FinishedJob run_job(const fs::path& folder, int parallel, const std::vector<std::string>& faults) {
    // Slow enough that the walk of four goes parallel after its first files.
    const auto fake = start_fake(faults, 30, 60000, 15);
    const auto service = start_service(*fake, folder);
    const fs::path downloads = folder / "downloads";
    const std::string id = service->start_download(download_request(downloads, parallel));
    const Json job = service->wait_for_job(id, 60s);
    return {job.value("status", ""), comparable_log(job.value("logs", ""), id, downloads),
            tree_of(downloads / "fake_user")};
}

using ParallelDownloadTest = testing::Sandbox;

// Thirty posts of pictures, videos and carousels over three listing pages,
// cleanly and with one file that fails every attempt (which ends a job, with
// its resume file): four transfers at once, from the walk's first waits on,
// give the files, times, log and status of one at a time.
TEST_F(ParallelDownloadTest, FourTransfersEndExactlyAsOne) {
    const struct {
        const char* name;
        std::vector<std::string> faults;
        const char* status;
    } cases[] = {
        {"clean", {}, "completed"},
        {"one file fails for good", {std::string("media:500:1000@/fake_user/7_2.mp4")}, "failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = sandbox_dir() / c.name;
        const FinishedJob one = run_job(folder / "one", 1, c.faults);
        const FinishedJob four = run_job(folder / "four", 4, c.faults);
        EXPECT_EQ(one.status, c.status) << one.log;
        EXPECT_EQ(four.status, one.status) << four.log;
        EXPECT_EQ(four.log, one.log);
        EXPECT_EQ(four.tree, one.tree);
        EXPECT_GT(one.tree.size(), c.faults.empty() ? 70u : 40u);
        if (!c.faults.empty()) {
            EXPECT_FALSE(four.tree.contains(kPost7Video));
            EXPECT_NE(four.log.find("500 Internal Server Error"), std::string::npos) << four.log;
        }
        EXPECT_EQ(four.tree.contains(kPost7Video), c.faults.empty());
        for (const auto& [name, file] : four.tree)
            EXPECT_FALSE(name.ends_with(".temp")) << name;
    }
}

// A cancel while the transfers of a post hang stops the job at once, leaves
// no partial file under a final name, and its resume completes the tree.
TEST_F(ParallelDownloadTest, CancelStopsEveryTransferAndTheResumeCompletes) {
    // The four files of the newest post, a carousel, hang for a while.
    std::vector<std::string> faults;
    for (const char* file : {"14_1.jpg", "14_2.jpg", "14_2.mp4", "14_3.jpg"})
        faults.push_back(std::string("media:stall:1@/fake_user/") + file);
    const auto fake = start_fake(faults, 14, 8000);
    const auto service = start_service(*fake, sandbox_dir());
    const fs::path downloads = sandbox_dir() / "downloads";
    const fs::path root = downloads / "fake_user";
    const std::string id = service->start_download(download_request(downloads, 4));

    auto log = [&] { return service->get("/api/jobs/" + id).second.value("logs", ""); };
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (log().find("Downloading profile posts") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    // Long enough for the transfers to be under way, far below the stall.
    std::this_thread::sleep_for(1s);
    const auto cancelled_at = std::chrono::steady_clock::now();
    ASSERT_EQ(service->post("/api/jobs/" + id + "/cancel", Json::object()).first, 200);
    while (log().find("Download cancelled") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    const auto stop_time = std::chrono::steady_clock::now() - cancelled_at;
    ASSERT_NE(log().find("Download cancelled"), std::string::npos) << log();
    // A second and its polling, on a loaded machine.
    EXPECT_LT(stop_time, 2s);
    for (const std::string& name : files_in(root)) {
        EXPECT_FALSE(name.starts_with("2023-11-15_12-13-20_UTC") && !name.ends_with(".json.xz"))
            << name << " of the post under way";
        if (!name.ends_with(".temp") && !name.ends_with(".json.xz")) {
            EXPECT_EQ(read_file(root / name), served_bytes("fake_user", name)) << name;
        }
    }

    auto [resumed, answer] = service->post("/api/jobs/" + id + "/resume", Json::object());
    ASSERT_EQ(resumed, 200) << answer.dump();
    const Json job = service->wait_for_job(id, 40s);
    EXPECT_EQ(job["status"], "completed") << job.dump(1);
    EXPECT_EQ(files_in(root), expected_files());
    for (const std::string& name : expected_files())
        EXPECT_EQ(read_file(root / name), served_bytes("fake_user", name)) << name;
}

}  // namespace
}  // namespace fotowell::fake_instagram
