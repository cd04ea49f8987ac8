/*
 * Tests the login window, which is polled once a second until a session cookie appears, the window
 * closes or 300 rounds have passed. The first group checks how a session value is picked out of a
 * cookie list. The others run the whole loop with a fake toolkit and clock, using the sleep and
 * cookie hooks to change the scene in mid-poll. An empty string is the answer when no session was
 * obtained.
 */
#include "desktop/login_window.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "desktop/fakes/fake_toolkit.hpp"

namespace fotowell::testing {
namespace {

using namespace desktop;

using testing::FakeClock;
using testing::FakeToolkit;
using namespace std::chrono_literals;

Cookie cookie(std::string name, std::string value) {
    return Cookie{std::move(name), std::move(value), ".instagram.com"};
}

// An absent list and an empty one are separate inputs with the same outcome. The label is printed
// on a mismatch to identify the case.
struct SessionCase {
    const char* label;
    std::optional<std::vector<CookieEntry>> cookies;
    std::optional<std::string> expected;
};

// An entry is either a single cookie or a group of name and value pairs. The first non-empty value
// named sessionid wins across both forms. Within a group the pair's own name decides, so a
// sessionid cookie filed under "other" is passed over.
TEST(FindSessionid, ReadsBothEntryFormsInOrder) {
    const SessionCase cases[] = {
        {"absent list", std::nullopt, std::nullopt},
        {"empty list", std::vector<CookieEntry>{}, std::nullopt},
        {"single cookie",
         std::vector<CookieEntry>{cookie("csrftoken", "t"), cookie("sessionid", "abc")}, "abc"},
        {"empty value skipped for a later one",
         std::vector<CookieEntry>{cookie("sessionid", ""), cookie("sessionid", "later")}, "later"},
        {"group with cookies",
         std::vector<CookieEntry>{CookieGroup{{"ds_user_id", cookie("ds_user_id", "42")},
                                              {"sessionid", cookie("sessionid", "grouped")}}},
         "grouped"},
        {"group with a bare value",
         std::vector<CookieEntry>{CookieGroup{{"sessionid", std::string("bare")}}}, "bare"},
        {"empty group value, then a single cookie",
         std::vector<CookieEntry>{CookieGroup{{"sessionid", cookie("sessionid", "")}},
                                  cookie("sessionid", "single")},
         "single"},
        {"group pair named otherwise, cookie inside named sessionid",
         std::vector<CookieEntry>{CookieGroup{{"other", cookie("sessionid", "hidden")}}},
         std::nullopt},
        {"name compared exactly",
         std::vector<CookieEntry>{cookie("SessionID", "x"), cookie("sessionid2", "y")},
         std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_find_sessionid(c.cookies), c.expected) << c.label;
}

class LoginWindowTest : public ::testing::Test {
  protected:
    FakeToolkit toolkit;
    FakeClock clock;
};

TEST_F(LoginWindowTest, OpensTheLoginPageAndAnswersTheSessionWhenItAppears) {
    // The user finishes logging in after 10 s; the first look is 1 s after opening.
    clock.on_sleep = [&] {
        // The cookie turns up during the tenth sleep, so the tenth read is the first to see it.
        // This gives 10 s slept and 10 reads, as checked below.
        if (clock.sleeps == 10)
            toolkit.cookie_jar = [](WindowId) {
                return std::vector<CookieEntry>{cookie("csrftoken", "t"),
                                                cookie("sessionid", "s3cr3t")};
            };
    };
    EXPECT_EQ(run_login_window(toolkit, clock), "s3cr3t");

    ASSERT_EQ(toolkit.created.size(), 1u);
    const WindowOptions& window = toolkit.created[0];
    EXPECT_EQ(window.title, "Log in to Instagram");
    EXPECT_EQ(window.url, "https://www.instagram.com/accounts/login/");
    EXPECT_EQ(window.width, 460);
    EXPECT_EQ(window.height, 720);
    EXPECT_EQ(window.bridge, nullptr);
    EXPECT_TRUE(window.isolated_session);
    EXPECT_EQ(clock.slept, 10s);
    EXPECT_EQ(toolkit.cookie_reads, 10);
    EXPECT_EQ(toolkit.closed_by_program, std::vector<WindowId>{1});
}

// The window closes during the first sleep. No cookie read follows, because the window is checked
// after each sleep and before reading.
TEST_F(LoginWindowTest, ClosedWindowEndsTheWaitWithinASecond) {
    clock.on_sleep = [&] { toolkit.user_closes(1); };
    EXPECT_EQ(run_login_window(toolkit, clock), "");
    EXPECT_EQ(clock.slept, 1s);
    EXPECT_EQ(toolkit.cookie_reads, 0);
    EXPECT_TRUE(toolkit.closed_by_program.empty());
}

// Each round is one sleep of 1 s and one read, hence 300 of both. The program then closes the
// window itself, as the user has not.
TEST_F(LoginWindowTest, GivesUpAfterThreeHundredRoundsAndClosesTheWindow) {
    EXPECT_EQ(run_login_window(toolkit, clock), "");
    EXPECT_EQ(clock.slept, 300s);
    EXPECT_EQ(toolkit.cookie_reads, 300);
    EXPECT_EQ(toolkit.closed_by_program, std::vector<WindowId>{1});
}

TEST_F(LoginWindowTest, UnreadableCookiesCountAsNoneAndPollingGoesOn) {
    toolkit.cookie_jar = [&](WindowId) -> std::vector<CookieEntry> {
        // The read is counted before this hook runs, so reads 1 and 2 throw and read 3 delivers
        // the cookie.
        if (toolkit.cookie_reads < 3)
            throw WindowError("network process busy");
        return {CookieGroup{{"sessionid", cookie("sessionid", "after-errors")}}};
    };
    EXPECT_EQ(run_login_window(toolkit, clock), "after-errors");
    EXPECT_EQ(toolkit.cookie_reads, 3);
}

// The hook closes the window from inside the read that finds the cookie. The session already in
// hand must survive the attempt to close a window that is gone.
TEST_F(LoginWindowTest, WindowClosingItselfBeforeTheProgramDoesIsNoFailure) {
    // Found the session, but the window vanished between the check and the close.
    toolkit.cookie_jar = [&](WindowId id) {
        toolkit.user_closes(id);
        return std::vector<CookieEntry>{cookie("sessionid", "kept")};
    };
    EXPECT_EQ(run_login_window(toolkit, clock), "kept");
}

// A mapped host has its scheme, host and port replaced while the path is kept, and the slash
// ending the mapped address is not doubled. An empty map leaves the public address.
TEST(LoginPageUrl, FollowsTheHostMap) {
    const auto map = fotowellpro::HostMap::parse("www.instagram.com=http://127.0.0.1:9/");
    EXPECT_EQ(login_page_url(map), "http://127.0.0.1:9/accounts/login/");
    EXPECT_EQ(login_page_url({}), "https://www.instagram.com/accounts/login/");
}

}  // namespace
}  // namespace fotowell::testing
