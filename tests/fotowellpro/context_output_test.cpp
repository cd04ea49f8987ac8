/*
 * Checks what a ContextOutput writes to the standard streams and which errors it keeps for the
 * closing summary. Two tests capture stdout and stderr around the default sinks, one quiet and one
 * loud. The third replaces both sinks with lambdas that append to one string, so that the order of
 * calls shows too.
 */
#include "fotowellpro/client/context_output.hpp"

#include <gtest/gtest.h>

namespace fotowellpro {
namespace {

TEST(ContextOutputTest, DefaultSinksHonourQuietAndRepeat) {
    ContextOutput output(/*quiet=*/true);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    output.log("ab");
    output.error("kept");
    output.error("not kept", /*repeat_at_end=*/false);
    output.report_stored_errors();
    // Quiet drops the log text and the closing summary, even though an error is stored; the errors
    // themselves still go to stderr.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "kept\nnot kept\n");
    EXPECT_EQ(output.error_log, std::vector<std::string>{"kept"});
    EXPECT_TRUE(output.has_stored_errors());
}

TEST(ContextOutputTest, LoudContextWritesLogAndSummary) {
    ContextOutput output;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    output.log("a", " ");
    output.log("b");
    output.error("e1");
    output.report_stored_errors();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "a b\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "e1\n\nErrors or warnings occurred:\ne1\n");
}

TEST(ContextOutputTest, ReplacedSinksReceiveEverything) {
    ContextOutput output(/*quiet=*/true);
    std::string seen;
    output.set_log_sink([&](const std::string& text, const std::string& end, bool flush) {
        seen += text + end + (flush ? "!" : "");
    });
    output.set_error_sink([&](const std::string& message, bool repeat) {
        seen += "E:" + message + (repeat ? "+" : "-");
    });
    output.log("x", " ", true);
    output.error("boom", false);
    // The log gives "x", its end " " and the flush mark; the error, not to be repeated, gives
    // "E:boom-".
    EXPECT_EQ(seen, "x !E:boom-");
    EXPECT_FALSE(output.has_stored_errors());
}

}  // namespace
}  // namespace fotowellpro
