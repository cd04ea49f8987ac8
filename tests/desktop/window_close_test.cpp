// The real program on its own X display against the fake outside service:
// closing the window during a slow download stops it the way Cancel does, so
// the next start resumes it and ends with the files of an uninterrupted run.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "desktop/fakes/files.hpp"
#include "desktop/fakes/x_display.hpp"
#include "fake_instagram/child_process.hpp"
#include "support/sandbox.hpp"

namespace fotowell::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fake_instagram::ChildProcess;
using fotowell::testing::tree;
using nlohmann::json;
using testing::read_file;

// The window is both found and closed by this title, so it must match the one the program sets.
const char* const MAIN_TITLE = "Fotowell Instagram Downloader";

// Counts by the end of the name, so resume files and other data beside the pictures are left out.
std::size_t pictures_in(const fs::path& folder) {
    std::size_t count = 0;
    for (const auto& [name, bytes] : tree(folder))
        count += name.ends_with(".jpg");
    return count;
}

// Tries the condition every 50 ms and returns on the first success. The limit is checked only
// between tries, so a slow condition can overrun it, and there is no last try once it has passed.
template <class Condition>
bool eventually(Condition condition, std::chrono::seconds limit) {
    for (auto give_up = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < give_up; std::this_thread::sleep_for(50ms))
        if (condition())
            return true;
    return false;
}

// One start of the program on the display, with the service's port fixed so
// the test can talk to it.
class Program {
  public:
    // port_ has to be declared before client_, which is built from it: members are initialised in
    // the order of their declaration. The home folder depends on dir alone, so two starts with the
    // same dir share their settings and saved state.
    Program(const fs::path& dir, const testing::XDisplay& display, const std::string& host_map)
        : port_(fake_instagram::free_loopback_port()), client_("127.0.0.1", port_) {
        process_ = std::make_unique<ChildProcess>(
            fs::path(FOTOWELL_BINARY_DIR) / "bin" / "fotowell", std::vector<std::string>{},
            std::map<std::string, std::string>{
                {"DISPLAY", display.name()},
                {"HOME", (dir / "home").string()},
                {"XDG_CONFIG_HOME", (dir / "home/.config").string()},
                {"FOTOWELL_PORT", std::to_string(port_)},
                {"FOTOWELL_HOST_MAP", host_map},
                {"FOTOWELL_REMOTE_CONFIG_URL", ""},
                {"FOTOWELL_DISABLE_PAUSE", "1"},
            },
            dir / "program.log");
        client_.set_read_timeout(10s);
    }

    // Returns the new job's id, or an empty string if the service did not answer with 200.
    std::string start_download(const fs::path& download_dir) {
        auto result = client_.Post(
            "/api/download",
            json{{"target", "fake_user"}, {"download_dir", download_dir.string()}}.dump(),
            "application/json");
        if (!result || result->status != 200)
            return "";
        return json::parse(result->body).value("job_id", "");
    }

    // Any status other than pending or running counts as finished, a failure included, so the
    // caller must check which it was. After 120 seconds the last state seen is returned, even if
    // unfinished.
    json wait_for_job(const std::string& job_id) {
        json job;
        eventually(
            [&] {
                auto result = client_.Get("/api/jobs/" + job_id);
                if (!result || result->status != 200)
                    return false;
                job = json::parse(result->body);
                return job["status"] != "pending" && job["status"] != "running";
            },
            120s);
        return job;
    }

    ChildProcess& process() { return *process_; }

  private:
    int port_;
    httplib::Client client_;
    std::unique_ptr<ChildProcess> process_;
};

class WindowClose : public fotowell::testing::Sandbox {};

TEST_F(WindowClose, StopsTheRunningDownloadSoTheNextStartResumesIt) {
    if (!fs::exists("/usr/bin/Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    const fs::path dir = sandbox_dir();
    ChildProcess fake(fs::path(FOTOWELL_BINARY_DIR) / "bin" / "fake-instagram",
                      {"--posts", "10", "--delay-ms", "1500"}, {});
    ASSERT_TRUE(fake.read_line(10s));
    // The fake's first line is only waited for, as a sign that it is up. The second carries the
    // map after a nine-character prefix: "HOST_MAP a=b" gives "a=b".
    const auto map_line = fake.read_line(1s);
    ASSERT_TRUE(map_line && map_line->starts_with("HOST_MAP "));
    const std::string host_map = map_line->substr(9);
    testing::XDisplay display;
    const fs::path resumed = dir / "resumed";
    const fs::path target = resumed / "fake_user";

    {
        // The block ends this program's life before the second one starts on the same home folder
        // and display.
        Program first(dir, display, host_map);
        ASSERT_TRUE(eventually([&] { return display.has_window(MAIN_TITLE); }, 60s))
            << read_file(dir / "program.log");
        ASSERT_NE(first.start_download(resumed), "") << read_file(dir / "program.log");
        // Waits for two pictures so that the close lands in the middle of a run that already has
        // something to keep.
        ASSERT_TRUE(eventually([&] { return pictures_in(target) >= 2; }, 60s));
        ASSERT_TRUE(display.request_close(MAIN_TITLE));
        // The run ends within the bounded wait; the program then ends by itself.
        const auto status = first.process().wait_for_exit(20s);
        ASSERT_TRUE(status.has_value()) << read_file(dir / "program.log");
        // A program ended by a signal would show here as 128 plus the signal number, so 0 means
        // that it left by itself.
        EXPECT_EQ(*status, 0) << read_file(dir / "program.log");
    }
    // Exactly one resume file must remain; it is what the next start picks up.
    std::size_t resume_files = 0;
    for (const auto& [name, bytes] : tree(target))
        resume_files += name.ends_with(".json.xz");
    ASSERT_EQ(resume_files, 1u) << "no resume file was written";
    const std::size_t pictures_when_closed = pictures_in(target);

    Program second(dir, display, host_map);
    ASSERT_TRUE(eventually([&] { return display.has_window(MAIN_TITLE); }, 60s));
    const json again = second.wait_for_job(second.start_download(resumed));
    EXPECT_EQ(again["status"], "completed") << again.dump(1);
    // Completion alone would not prove a resume, since a run that started over would complete too;
    // the log has to say so.
    EXPECT_NE(again.value("logs", "").find("Resuming from "), std::string::npos) << again["logs"];

    // The same program and the same fake fill a fresh folder without a break, which gives the
    // files to compare with.
    const fs::path whole = dir / "uninterrupted";
    const json reference = second.wait_for_job(second.start_download(whole));
    EXPECT_EQ(reference["status"], "completed") << reference.dump(1);
    const auto expected = tree(whole / "fake_user");
    // If every picture had been there at the close, the first run would have been finished and the
    // test would prove nothing.
    EXPECT_LT(pictures_when_closed, pictures_in(whole / "fake_user"))
        << "nothing was left to resume";
    // Compares names and bytes, so a missing, extra or half-written file in the resumed folder
    // fails the test.
    EXPECT_EQ(tree(target), expected);

    // With nothing running the window closes at once.
    ASSERT_TRUE(display.request_close(MAIN_TITLE));
    EXPECT_EQ(second.process().wait_for_exit(10s), std::optional<int>(0));
}

}  // namespace
}  // namespace fotowell::testing
