/*
 * Checks two wrappers around engine calls: one repeats a call whose connection fails, the other
 * refuses a call while nobody is logged in. The retry tests pass in a callable that counts its own
 * runs, then compare that count with the messages that reached the error sink. A fixture holds the
 * engine together with its recorded pauses and output, and a test that needs another attempt limit
 * replaces both through make_engine. The login test uses a plain engine and sets the username on
 * its context halfway through.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine_test_support.hpp"
#include "fotowellpro/client/http_response.hpp"
#include "fotowellpro/engine/engine_wrappers.hpp"
#include "fotowellpro/engine/fotowellpro_engine.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::CapturedOutput;
using fotowell::testing::ScopedEnv;

// An engine whose pauses are recorded rather than slept.
class RetryTest : public ::testing::Test {
  protected:
    std::vector<double> pauses;
    std::unique_ptr<FotowellPro> engine;
    std::unique_ptr<CapturedOutput> output;

    void make_engine(int attempts) {
        FotowellProSettings settings;
        settings.max_connection_attempts = attempts;
        settings.sleeper = [this](double seconds) { pauses.push_back(seconds); };
        // The engine is replaced before the output, so when a test calls this again the old engine
        // is gone before the CapturedOutput its sinks write to.
        engine = std::make_unique<FotowellPro>(settings);
        output = std::make_unique<CapturedOutput>(engine->context());
    }
    void SetUp() override { make_engine(3); }
};

TEST_F(RetryTest, ConnectionFailuresAreRetriedThenGiveUp) {
    int calls = 0;
    // A try block rather than EXPECT_THROW, because both the type name and the full text of the
    // final error are compared.
    try {
        _retry_on_connection_error(engine->context(), "download_title_pic",
                                   {quoted_argument("https://x/a.jpg"), quoted_argument("alice")},
                                   [&] {
                                       ++calls;
                                       throw ConnectionException("boom");
                                   });
        ADD_FAILURE() << "no error";
    } catch (const ConnectionException& error) {
        EXPECT_STREQ(error.type_name(), "ConnectionException");
        EXPECT_STREQ(error.what(), "download_title_pic('https://x/a.jpg', 'alice'): boom");
    }
    EXPECT_EQ(calls, 3);
    const std::string line =
        "download_title_pic('https://x/a.jpg', 'alice'): boom [retrying; skip with ^C]";
    // Three calls leave two notices: the third failure has no retry to announce and is thrown to
    // the caller instead.
    EXPECT_EQ(output->errors, (std::vector<std::string>{line, line}));
    // A retry notice must not be kept for the summary, since the call may still succeed.
    EXPECT_FALSE(engine->has_stored_errors());
    EXPECT_EQ(pauses.size(), 2u);
}

TEST_F(RetryTest, WhichFailuresAreRetried) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        bool retried;
    };
    std::vector<Case> cases{
        {"not found", [] { throw QueryReturnedNotFoundException("404"); }, true},
        {"too many", [] { throw TooManyRequestsException("429"); }, true},
        {"transport", [] { throw TransportError("reset"); }, true},
        {"forbidden", [] { throw QueryReturnedForbiddenException("403"); }, false},
        {"bad response", [] { throw BadResponseException("odd"); }, false},
        {"abort", [] { throw AbortDownloadException("stop"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one engine, so the notices of the case before have to go before they are
        // counted.
        output->errors.clear();
        int calls = 0;
        std::string caught;
        try {
            _retry_on_connection_error(engine->context(), "download_pic", {}, [&] {
                ++calls;
                c.fail();
            });
        } catch (const Error& error) {
            caught = error.type_name();
        }
        EXPECT_EQ(calls, c.retried ? 3 : 1);
        EXPECT_EQ(output->errors.size(), c.retried ? 2u : 0u);
        if (c.retried) {
            // The type thrown at the end is ConnectionException whichever retried type came in, so
            // a 404 that outlasts its attempts reaches the caller as a connection failure.
            EXPECT_EQ(caught, "ConnectionException");
            EXPECT_TRUE(output->errors[0].starts_with("download_pic(): "));
        } else {
            EXPECT_NE(caught, "ConnectionException");
        }
    }
}

TEST_F(RetryTest, ASuccessfulRetryReturnsTheResult) {
    int calls = 0;
    int result = _retry_on_connection_error(engine->context(), "download_pic", {}, [&] {
        if (++calls == 1)
            throw ConnectionException("flaky");
        return 42;
    });
    EXPECT_EQ(result, 42);
    EXPECT_EQ(output->errors,
              std::vector<std::string>{"download_pic(): flaky [retrying; skip with ^C]"});
}

TEST_F(RetryTest, OneAttemptOrALateStartFailsAtOnce) {
    struct Case {
        int max_attempts;
        int first_attempt;
    };
    // Attempts count from one. Starting at 3 of 3 leaves a single run, and starting at 7, past the
    // limit, still runs the call once instead of skipping it.
    for (const Case& c : std::vector<Case>{{1, 1}, {3, 3}, {3, 7}}) {
        SCOPED_TRACE(c.first_attempt);
        make_engine(c.max_attempts);
        int calls = 0;
        auto fail = [&] {
            ++calls;
            throw ConnectionException("down");
        };
        EXPECT_THROW(_retry_on_connection_error(engine->context(), "download_pic", {}, fail,
                                                c.first_attempt),
                     ConnectionException);
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(output->errors.empty());
    }
}

TEST(RequiresLoginTest, RefusesBeforeRunningWhenNotLoggedIn) {
    FotowellPro engine;
    bool ran = false;
    try {
        _requires_login(engine.context(), [&] { ran = true; });
        ADD_FAILURE() << "no error";
    } catch (const LoginRequiredException& error) {
        EXPECT_STREQ(error.what(), "Login required.");
    }
    EXPECT_FALSE(ran);
    EXPECT_THROW(engine.save_session(), LoginRequiredException);
    EXPECT_THROW(engine.save_session_to_file("unused"), LoginRequiredException);
    // The refusal has to come before the file is opened, or a failed save would leave an empty
    // file behind.
    EXPECT_FALSE(std::filesystem::exists("unused"));

    // A username on the context is enough for the wrapper to let the call through and hand back
    // its result.
    engine.context().username = "alice";
    EXPECT_EQ(_requires_login(engine.context(), [] { return 7; }), 7);
}

}  // namespace
}  // namespace fotowellpro
