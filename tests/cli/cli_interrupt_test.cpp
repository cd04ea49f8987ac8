// Ctrl-C during a slow download stops it the way a cancel does: the resume
// file is written, the status is 130, and the same command resumes and ends
// with the files of an uninterrupted run.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "cli_fixture.hpp"

namespace fotowell::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class CliInterrupt : public CliTest {
  protected:
    std::vector<std::string> arguments(const fs::path& folder) const {
        std::vector<std::string> words = into(folder);
        words.push_back("fake_user");
        return words;
    }
};

TEST_F(CliInterrupt, InterruptedRunResumesToTheFilesOfAnUninterruptedOne) {
    std::map<std::string, std::string> expected;
    {
        // The inner block ends this fake before the slow one starts; only the expected files
        // outlive it.
        FakeProgram fake({"--posts", "10"});
        host_map = fake.host_map();
        ASSERT_EQ(run(arguments(sandbox_dir() / "whole")).status, 0);
        expected = tree(sandbox_dir() / "whole");
    }
    FakeProgram slow({"--posts", "10", "--delay-ms", "800"});
    host_map = slow.host_map();
    {
        auto process = start(arguments(downloads()));
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        // Polls the output file until the third of ten posts shows, so the signal lands in
        // mid-download. The loop also ends after 60 seconds, and the assertion below tells the two
        // endings apart.
        while (!contains(output_so_far(), "[ 3/10] ") && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(contains(output_so_far(), "[ 3/10] "));
        ::kill(process->pid(), SIGINT);
        // 130 is 128 plus 2, the number of SIGINT.
        EXPECT_EQ(process->wait_for_exit(60s), 130);
    }
    // These checks read the interrupted run's output and must stay ahead of the next run, which
    // writes to the same file.
    EXPECT_TRUE(contains(output_so_far(), "Saved resume information to ")) << output_so_far();
    EXPECT_FALSE(contains(output_so_far(), "[10/10] "));
    // A differing file count shows the interrupt really left the download incomplete; otherwise
    // the resumed run would prove nothing.
    EXPECT_NE(tree(downloads()).size(), expected.size());

    const CliResult resumed = run(arguments(downloads()));
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_TRUE(contains(resumed.out, "Resuming from ")) << resumed.out;
    // Post 1 must not be reported again: the second run goes on from the resume file and does not
    // start over.
    EXPECT_FALSE(contains(resumed.out, "[ 1/10] ")) << resumed.out;
    // Names are compared before contents, so a missing or extra file shows up as a short list of
    // names.
    EXPECT_EQ(names_in(downloads()), names_in(sandbox_dir() / "whole"));
    EXPECT_EQ(tree(downloads()), expected);
}

}  // namespace
}  // namespace fotowell::testing
