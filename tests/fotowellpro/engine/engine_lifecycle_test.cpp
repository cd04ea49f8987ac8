/*
 * Checks when an engine prints its errors and who owns them afterwards. An error goes to stderr as
 * soon as it is reported and is also stored; close() then repeats the stored ones in a summary.
 * The tests capture stderr around these steps and compare the whole text, so an extra or missing
 * line fails them.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine_test_support.hpp"
#include "fotowellpro/engine/fotowellpro_engine.hpp"

namespace fotowellpro {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// The first engine prints its line at once and again in the summary of the first close(); the
// second close() adds nothing. The dropped engine is destroyed without close(), so only its
// immediate line appears.
TEST(EngineLifecycleTest, CloseReportsStoredErrorsOnceAndDroppingReportsNothing) {
    CaptureStderr();
    {
        FotowellPro engine;
        engine.context().error("first problem");
        EXPECT_TRUE(engine.has_stored_errors());
        engine.close();
        engine.close();
    }
    {
        FotowellPro dropped;
        dropped.context().error("dropped problem");
    }
    EXPECT_EQ(GetCapturedStderr(),
              "first problem\n\nErrors or warnings occurred:\nfirst problem\n"
              "dropped problem\n");
}

TEST(EngineLifecycleTest, ScopeClosesAlsoWhenLeftByAnError) {
    CaptureStderr();
    try {
        FotowellPro engine;
        // Declared after the engine and therefore destroyed before it, which lets the scope still
        // close the engine while the exception unwinds.
        FotowellProScope scope(engine);
        engine.context().error("late");
        throw std::runtime_error("leaving");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(GetCapturedStderr(), "late\n\nErrors or warnings occurred:\nlate\n");
}

// Not everything carries over: the title pattern is derived again from the directory pattern, and
// post_subfolders and download_videos_txt return to their defaults. The login stays with the
// original.
TEST(EngineLifecycleTest, AnonymousCopyKeepsSettingsAndHandsBackItsErrors) {
    FotowellProSettings settings;
    settings.dirname_pattern = "{profile}/x";
    settings.title_pattern = "custom";
    settings.download_comments = true;
    settings.post_subfolders = true;
    settings.download_videos_txt = false;
    settings.slide = "2-last";
    settings.user_agent = "agent/2";
    settings.max_connection_attempts = 4;
    settings.fatal_status_codes = std::vector<int>{429};
    FotowellPro engine(settings);
    engine.load_session("alice", {{"sessionid", "s"}, {"csrftoken", "c"}});
    // Attached to the original's context only, so what the copy reports still reaches stderr.
    fotowell::testing::CapturedOutput output(engine.context());

    CaptureStderr();
    engine.anonymous_copy([&](FotowellPro& copy) {
        EXPECT_FALSE(copy.context().is_logged_in());
        EXPECT_EQ(copy.settings().dirname_pattern, "{profile}/x");
        EXPECT_EQ(copy.settings().title_pattern, "{date_utc}_UTC_{typename}");
        EXPECT_TRUE(copy.settings().download_comments);
        EXPECT_FALSE(copy.settings().post_subfolders);
        EXPECT_TRUE(copy.settings().download_videos_txt);
        EXPECT_EQ(copy.settings().slide_start, 1);
        EXPECT_EQ(copy.context().user_agent, "agent/2");
        EXPECT_EQ(copy.context().max_connection_attempts, 4);
        EXPECT_EQ(copy.context().fatal_status_codes, std::vector<int>{429});
        copy.context().error("from the copy");
    });
    // The copy's line went out once, when reported; its close stayed silent.
    EXPECT_EQ(GetCapturedStderr(), "from the copy\n");
    EXPECT_EQ(engine.context().error_log, std::vector<std::string>{"from the copy"});
    EXPECT_TRUE(engine.context().is_logged_in());
}

// Errors return to the original only when the callback ends normally. Here the exception passes
// through and the original's store stays empty.
TEST(EngineLifecycleTest, AnonymousCopyLeftByAnErrorKeepsItsErrors) {
    FotowellPro engine;
    CaptureStderr();
    EXPECT_THROW(engine.anonymous_copy([](FotowellPro& copy) {
        copy.context().error("lost");
        throw ConnectionException("gone");
    }),
                 ConnectionException);
    EXPECT_EQ(GetCapturedStderr(), "lost\n");
    EXPECT_FALSE(engine.has_stored_errors());
}

}  // namespace
}  // namespace fotowellpro
