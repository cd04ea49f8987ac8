// How a walk with four transfers at once stops: within a second however many
// files its post still waits for, and throwing away at most four fetched
// files, so that a resume asks again for no more than those.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fotowellpro/engine/posts_download_loop.hpp"
#include "fotowellpro/engine/profile_downloads.hpp"
#include "fotowellpro/engine/user_interrupt.hpp"
#include "signed_in_download_fixture.hpp"

namespace fotowell::testing {

using namespace ::fotowellpro;
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kTransfers = 4;

// Requests an interrupt once ready() holds, from a thread of its own.
class InterruptWhen {
  public:
    explicit InterruptWhen(std::function<bool()> ready)
        : thread_([this, ready = std::move(ready)] {
              const auto give_up = Clock::now() + 20s;
              while (!ready() && !done_ && Clock::now() < give_up)
                  std::this_thread::sleep_for(2ms);
              requested_at_ = Clock::now();
              request_user_interrupt();
          }) {}
    ~InterruptWhen() {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
        clear_user_interrupt();
    }
    Clock::time_point requested_at() {
        thread_.join();
        return requested_at_;
    }

  private:
    std::atomic<bool> done_ = false;
    Clock::time_point requested_at_;
    std::thread thread_;
};

// Files ending in ext below root.
std::size_t count_files(const fs::path& root, const std::string& ext) {
    std::size_t count = 0;
    if (fs::exists(root))
        for (const auto& entry : fs::recursive_directory_iterator(root))
            count += entry.is_regular_file() && entry.path().extension() == ext;
    return count;
}

using ParallelCarouselStopTest = PostFilesTest;

// A carousel of forty slides, each answered after a fifth of a second: the
// slides in flight when the interrupt comes still land within the grace, and
// the whole stop takes one grace, not one per slide still to come.
TEST_F(ParallelCarouselStopTest, AnInterruptEndsAManySlidePostWithinASecond) {
    settings.parallel_downloads = kTransfers;
    settings.parallel_wait_threshold = std::chrono::milliseconds(0);
    constexpr int kSlides = 40;
    Json slides = Json::array();
    for (int slide = 1; slide <= kSlides; ++slide) {
        const std::string path = "/v/s" + std::to_string(slide) + ".jpg";
        Answer answer = Answer::text("slide " + std::to_string(slide), 200, "image/jpeg");
        answer.delay_seconds = 0.2;
        serve(path, answer);
        slides.push_back(Json{{"node", {{"is_video", false}, {"display_url", media(path)}}}});
    }
    NodeIterator<Post> posts = walk_of({Json{{"shortcode", "C1"},
                                             {"id", "201"},
                                             {"__typename", "GraphSidecar"},
                                             {"is_video", false},
                                             {"taken_at_timestamp", POST_TIME},
                                             {"display_url", media("/v/s1.jpg")},
                                             {"edge_sidecar_to_children", {{"edges", slides}}}}});

    // Once the first four slides are in, the next four are on their way.
    const fs::path root = sandbox_dir() / "alice";
    InterruptWhen interrupt([&] { return count_files(root, ".jpg") >= kTransfers; });
    EXPECT_THROW(posts_download_loop(engine(), posts, "alice"), UserInterruptException);
    const auto stop_time = Clock::now() - interrupt.requested_at();
    // Half a second of grace, a twentieth of polling and the resume file:
    // about 0.6 s, also on a loaded machine, but up to 1.3 s under the
    // sanitizers there. One grace per slide still to come took 3.5 s.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(stop_time, 1500ms);
#else
    EXPECT_LT(stop_time, 1s);
#endif

    std::vector<std::string> names = target_files();
    std::erase_if(names, [](const std::string& name) { return name.ends_with(".json.xz"); });
    EXPECT_GE(names.size(), 2u * kTransfers) << "the slides under way at the stop were lost";
    EXPECT_LT(names.size(), static_cast<std::size_t>(kSlides)) << "the stop came too late";
    for (const std::string& name : names) {
        const std::string slide =
            name.substr(name.rfind('_') + 1, name.find('.') - name.rfind('_') - 1);
        EXPECT_EQ(read(root / name), "slide " + slide) << name;
    }
}

using ParallelResumeTest = SignedInDownloadTest;

// Every file below root with its bytes, and for media the time it was given.
std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string& file = tree[fs::relative(entry.path(), root).string()];
        file = std::string(std::istreambuf_iterator<char>(in), {});
        if (entry.path().extension() == ".jpg" || entry.path().extension() == ".mp4")
            file += " @" + std::to_string(entry.last_write_time().time_since_epoch().count());
    }
    return tree;
}

// An interrupt in the middle of a profile of thirty posts (pictures, videos,
// carousels), each media answer slowed: a walk asks for each file once, the
// resume asks again for at most twice as many files as there are transfers
// and ends with the tree of a walk never interrupted.
TEST_F(ParallelResumeTest, AResumeFetchesAgainAtMostTheFilesInFlight) {
    fake::FakeInstagramServer slow{
        {.posts = 30, .delay_ms = 60, .report_unanswered = false, .keep_alive = false}};
    slow.start();
    settings.transport = make_curl_transport(HostMap::parse(slow.host_map()));
    settings.parallel_downloads = kTransfers;
    settings.parallel_wait_threshold = std::chrono::milliseconds(0);
    ProfileDownloadOptions options;
    options.profile_pic = false;
    auto download_into = [&](const std::string& folder) {
        settings.dirname_pattern = (sandbox_dir() / folder / "{target}").string();
        rebuild_engine();
        download_profile(engine(), fake::FAKE_USERNAME, options);
    };

    download_into("whole");
    const std::size_t whole = slow.media_requests();
    ASSERT_GT(whole, 40u);
    // Carousels fill the window part way, and each file is still asked for once.
    std::size_t media_files = 0;
    for (const auto& [name, file] : tree_of(sandbox_dir() / "whole"))
        media_files += name.ends_with(".jpg") || name.ends_with(".mp4");
    EXPECT_EQ(whole, media_files);

    for (std::size_t stop_after : {whole / 4, whole / 2}) {
        SCOPED_TRACE(stop_after);
        const std::string folder = "stopped after " + std::to_string(stop_after);
        const std::size_t before = slow.media_requests();
        {
            InterruptWhen interrupt([&] { return slow.media_requests() >= before + stop_after; });
            EXPECT_THROW(download_into(folder), UserInterruptException);
        }
        clear_log();
        download_into(folder);
        EXPECT_NE(output->logged.find("Resuming from "), std::string::npos);
        EXPECT_LE(slow.media_requests() - before - whole, 2u * kTransfers);
        EXPECT_EQ(tree_of(sandbox_dir() / folder), tree_of(sandbox_dir() / "whole"));
    }
}

}  // namespace
}  // namespace fotowell::testing
