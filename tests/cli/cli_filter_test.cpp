// --post-filter and --storyitem-filter pick what is downloaded; a filter that
// cannot be read is a usage error before any request, one that cannot judge
// a post skips that post with a report.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_fixture.hpp"

namespace fotowell::testing {
namespace {

namespace fs = std::filesystem;

using CliFilter = CliTest;

TEST_F(CliFilter, FiltersPickPostsAndBadOnesAreRefused) {
    FakeProgram fake({"--posts", "5"});
    host_map = fake.host_map();
    // Post n has n likes; post 5 is a video.
    struct Case {
        std::vector<std::string> options;
        int status;
        // Posts by number whose metadata files are there afterwards.
        std::vector<int> downloaded;
        const char* reported;
    };
    const Case cases[] = {
        {{"--post-filter", "likes >= 4"}, 0, {4, 5}, ""},
        {{"--post-filter", "is_video or likes == 1"}, 0, {1, 5}, ""},
        {{"--post-filter", "date_utc < 2023-11-15T01:00 and not is_video"}, 0, {1, 2}, ""},
        {{"--post-filter", "'cats' in caption_hashtags"}, 0, {}, ""},
        {{"--post-filter", "likes > 'many'"}, 1, {}, "skipped. Filter evaluation failed: "},
        {{"--post-filter", "likes >="}, 2, {}, "--post-filter: "},
        {{"--post-filter", "bogus > 1"}, 2, {}, "--post-filter: "},
        {{"--storyitem-filter", "likes > 1"}, 2, {}, "--storyitem-filter: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[1]);
        fs::remove_all(downloads());
        std::vector<std::string> arguments = into(downloads());
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {"--no-profile-pic", "--no-metadata-json", "fake_user"});
        const CliResult result = run(arguments);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_TRUE(contains(result.err, c.reported)) << result.err;
        std::vector<int> downloaded;
        for (int number = 1; number <= 5; ++number)
            // Post n is taken at 2023-11-14 22:13:20 UTC + n hours.
            if (fs::exists(downloads() / "fake_user" /
                           ("2023-11-" + std::to_string(14 + (22 + number) / 24) + "_" +
                            (((22 + number) % 24) < 10 ? "0" : "") +
                            std::to_string((22 + number) % 24) + "-13-20_UTC.txt")))
                downloaded.push_back(number);
        EXPECT_EQ(downloaded, c.downloaded);
        if (c.status == 2) {
            // Refused before the first request: nothing, not even a folder.
            EXPECT_FALSE(fs::exists(downloads()));
        }
    }
}

}  // namespace
}  // namespace fotowell::testing
