/*
 * Drives login, two-factor login and the engine's interactive login against a scripted service,
 * and checks both the requests sent and the state left in the context. The fixture wires a fake
 * service through a host map into a transport, which the context uses for its requests, so a test
 * registers answers first, then calls login and reads back what the service recorded. A successful
 * login swaps in a new session object, while a failed one must leave the session, username and
 * user id as they were. A two-factor demand sits in between: it parks pending data in the context
 * that two_factor_login later consumes. The response header line limit is process-wide, so it is
 * saved and restored around each test.
 */
#include <gtest/gtest.h>

#include <deque>
#include <regex>

#include "client_fakes.hpp"
#include "fotowellpro/client/http_transport.hpp"
#include "fotowellpro/client/json_entries.hpp"
#include "fotowellpro/client/login.hpp"
#include "fotowellpro/client/session_store.hpp"
#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "fotowellpro/exceptions.hpp"
#include "support/fake_service.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::Answer;
using fotowell::testing::FakeHostMap;
using fotowell::testing::FakeService;
using fotowell::testing::TestContext;

const char* const kLoginPath = "/api/v1/web/accounts/login/ajax/";
const char* const kTwoFactorPath = "/accounts/login/ajax/two_factor/";
// The space, ampersand, equals sign and plus all have a meaning in form encoding, so a missing
// escape would change the fields the service decodes.
const char* const kPassword = "s3cret pw&=+";
// Just the leading part of the password without special characters, so a leak is found even where
// the rest has been percent-encoded.
const char* const kSecretMark = "s3cret";

const char* const kAuthenticated =
    R"({"authenticated":true,"user":true,"userId":"123","status":"ok"})";
const char* const kTwoFactorRequired =
    R"({"two_factor_required":true,"two_factor_info":{"two_factor_identifier":"ID1"},"status":"fail"})";

// Keeps the tests quick: pauses are switched off and a request that gets no answer gives up after
// a short timeout.
ContextOptions quick_options(std::shared_ptr<HttpTransport> transport) {
    ContextOptions options;
    options.transport = std::move(transport);
    options.sleep = false;
    options.request_timeout = 5;
    return options;
}

// Member order matters here, because members are built from top to bottom: the host map needs the
// service, the context needs the map's transport, and the last reference points into the finished
// test context.
class LoginTest : public ::testing::Test {
  protected:
    FakeService service;
    FakeHostMap hosts{service};
    TestContext test{quick_options(hosts.transport())};
    FotowellProContext& context = test.context;
    // Login raises the process-wide limit; other tests expect the usual one.
    const int header_line_limit = max_response_header_lines();

    void TearDown() override { set_max_response_header_lines(header_line_limit); }

    // The start page hands out the token "abc" that login has to send back in its POST. Without
    // this route there would be no cookie to take it from.
    void SetUp() override {
        service.on(
            "GET", "/",
            Answer::text("<html>").set_cookie("csrftoken=abc; Domain=.instagram.com; Path=/"));
    }

    // Everything of ours that a password could leak into.
    void expect_no_password(const std::string& extra = "") {
        // Joins the log, the extra text, the error lines and the names and values of the saved
        // cookies into one string, so a single search covers them all and a failure prints the
        // whole text.
        std::string seen = test.logged + extra;
        for (const auto& line : test.errors)
            seen += line;
        for (const auto& [name, value] : save_session(context))
            seen += name + value;
        EXPECT_EQ(seen.find(kSecretMark), std::string::npos) << seen;
    }
};

TEST_F(LoginTest, SuccessInstallsTheNewSession) {
    // The login answer may carry more header lines than the client's usual limit.
    set_max_response_header_lines(100);
    // The cookie sets a token different from the start page's "abc", which lets the checks below
    // tell the token sent with the POST from the one kept after login.
    Answer answer =
        Answer::json(kAuthenticated).set_cookie("csrftoken=new; Domain=.instagram.com; Path=/");
    // 150 filler lines exceed the limit of 100 set above, so the answer gets through only if login
    // raises the limit before the POST is answered. The later check expects at least 200.
    for (int i = 0; i < 150; ++i)
        answer.header("X-Filler-" + std::to_string(i), "x");
    service.on("POST", kLoginPath, answer);
    // Holding the old pointer also keeps the old session alive, so the new one cannot reuse its
    // address and make the comparison misleading.
    auto before = context.session_ptr();
    login(context, "alice", kPassword);

    EXPECT_EQ(context.username, "alice");
    EXPECT_EQ(context.user_id, "123");
    EXPECT_NE(context.session_ptr(), before);
    EXPECT_EQ(context.session().headers.get("X-CSRFToken"), "new");
    EXPECT_EQ(context.session().headers.get("X-Instagram-AJAX"), "1");
    EXPECT_GE(max_response_header_lines(), 200);

    auto post = service.requests_to(kLoginPath).at(0);
    EXPECT_EQ(post.header("X-CSRFToken"), "abc");
    EXPECT_EQ(post.cookie("ig_cb"), "1");
    auto fields = post.form_fields();
    // Stops the test here on a wrong count, since the lines below index into the list.
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].first, "enc_password");
    // The password must come back unescaped after the prefix and ten digits. The digits are
    // matched as a pattern because their value is not fixed by the test.
    EXPECT_TRUE(std::regex_match(fields[0].second,
                                 std::regex(R"(#PWD_INSTAGRAM_BROWSER:0:\d{10}:s3cret pw&=\+)")))
        << fields[0].second;
    EXPECT_EQ(fields[1], (std::pair<std::string, std::string>{"username", "alice"}));
    expect_no_password();
}

// Runs every refused answer through the same context, which starts out logged in as "old". Since
// the context is not reset between cases, a change left behind by one of them would show up at
// once.
TEST_F(LoginTest, FailuresKeepTheContextAndCarryTheirMessages) {
    struct Case {
        Answer answer;
        std::string type;
        std::string message;
    };
    // The cases cover a body that is not JSON, a checkpoint, a failed status with and without a
    // message, and answers lacking some entries. With "authenticated" false, the "user" entry
    // decides: true means a wrong password, false an unknown user. The 400 answer shows that the
    // message in the body is still read on an error status, and the last case that "status" is
    // required even when "authenticated" is true.
    std::vector<Case> cases{
        {Answer::text("<html>"), "LoginException", "Login error: JSON decode fail, 200 - OK."},
        {Answer::json(R"({"checkpoint_url":"/challenge/x/","status":"fail"})"), "LoginException",
         "Login: Checkpoint required. Point your browser to /challenge/x/ - follow the "
         "instructions, then retry."},
        {Answer::json(R"({"status":"fail","message":"slow down"})", 400), "LoginException",
         R"(Login error: "fail" status, message "slow down".)"},
        {Answer::json(R"({"status":"fail"})"), "LoginException", R"(Login error: "fail" status.)"},
        {Answer::json(R"({"status":"ok","message":"odd"})"), "LoginException",
         R"(Login error: Unexpected response, "odd".)"},
        {Answer::json(R"({"status":"ok"})"), "LoginException",
         "Login error: Unexpected response, this might indicate a blocked IP."},
        {Answer::json(R"({"status":"ok","authenticated":false,"user":true})"),
         "BadCredentialsException", "Login error: Wrong password."},
        {Answer::json(R"({"status":"ok","authenticated":false,"user":false})"), "LoginException",
         "Login error: User alice does not exist."},
        {Answer::json(R"({"authenticated":true})"), "MissingEntryError",
         R"(Missing entry "status".)"},
    };
    // Installs a recognisable earlier session. With an empty context, a login that wrongly cleared
    // it would go unnoticed.
    load_session(context, "old", {{"sessionid", "s"}, {"csrftoken", "t"}});
    context.user_id = "1";
    auto before = context.session_ptr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        service.on("POST", kLoginPath,
                   [&](const fotowell::testing::RecordedRequest&) { return c.answer; });
        // Both stay empty if login throws nothing, so an accepted answer fails the comparisons
        // below.
        std::string type, message;
        try {
            login(context, "alice", kPassword);
        } catch (const Error& error) {
            // Comparing the type's name checks the exact class, which a catch by base class would
            // not: BadCredentialsException must not pass for LoginException.
            type = error.type_name();
            message = error.what();
        }
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(context.session_ptr(), before);
        EXPECT_EQ(context.username, "old");
        EXPECT_EQ(context.user_id, "1");
        EXPECT_FALSE(context.two_factor_auth_pending);
        // The exception text is passed in because it reaches neither the log nor the error list by
        // itself here.
        expect_no_password(message);
    }
}

TEST_F(LoginTest, TwoFactorFlow) {
    service.on("POST", kLoginPath, Answer::json(kTwoFactorRequired));
    auto before = context.session_ptr();
    try {
        login(context, "alice", kPassword);
        ADD_FAILURE() << "no two-factor request";
    } catch (const TwoFactorAuthRequiredException& error) {
        EXPECT_STREQ(error.what(), "Login error: two-factor authentication required.");
    }
    // The pending data is dereferenced next, so the test has to stop if it is absent.
    ASSERT_TRUE(context.two_factor_auth_pending);
    EXPECT_EQ(context.two_factor_auth_pending->username, "alice");
    EXPECT_EQ(context.two_factor_auth_pending->identifier, "ID1");
    // The session stays the old one until a code is accepted; the half-finished login lives in the
    // pending data alone.
    EXPECT_EQ(context.session_ptr(), before);
    EXPECT_FALSE(context.is_logged_in());

    // The answers are used in the order they are registered: two refusals, then an acceptance that
    // also sets a new token.
    service.on("POST", kTwoFactorPath, Answer::json(R"({"status":"fail","message":"bad code"})"));
    service.on("POST", kTwoFactorPath, Answer::json(R"({"status":"fail"})"));
    service.on("POST", kTwoFactorPath,
               Answer::json(R"({"status":"ok"})").set_cookie("csrftoken=fresh; Path=/"));
    for (const char* expected : {"2FA error: bad code", R"(2FA error: "fail" status.)"}) {
        try {
            two_factor_login(context, "000000");
            ADD_FAILURE() << "code accepted";
        } catch (const BadCredentialsException& error) {
            EXPECT_STREQ(error.what(), expected);
        }
        // A refused code must keep the pending data, otherwise the next attempt would fail for
        // want of a login to finish.
        EXPECT_TRUE(context.two_factor_auth_pending);
        EXPECT_FALSE(context.is_logged_in());
    }
    two_factor_login(context, "123456");
    EXPECT_EQ(context.username, "alice");
    EXPECT_FALSE(context.two_factor_auth_pending);
    EXPECT_EQ(context.session().headers.get("X-CSRFToken"), "fresh");

    // The last recorded request is the accepted one. It still carries "abc", the token from the
    // start page, because "fresh" arrives only with its answer.
    auto code_request = service.requests_to(kTwoFactorPath).back();
    EXPECT_EQ(code_request.header("X-CSRFToken"), "abc");
    EXPECT_EQ(code_request.form_fields(),
              (fotowell::testing::Pairs{
                  {"username", "alice"}, {"verificationCode", "123456"}, {"identifier", "ID1"}}));
    expect_no_password();
}

TEST_F(LoginTest, TwoFactorWithoutPendingOrWithMalformedAnswers) {
    try {
        two_factor_login(context, "1");
        ADD_FAILURE() << "nothing pending";
    } catch (const InvalidArgumentException& error) {
        EXPECT_STREQ(error.what(), "No two-factor authentication pending.");
    }
    service.on("POST", kLoginPath, Answer::json(kTwoFactorRequired));
    EXPECT_THROW(login(context, "alice", kPassword), TwoFactorAuthRequiredException);
    // The first body is valid JSON without the needed entry, the second is no JSON at all, and the
    // two must lead to different exceptions.
    std::vector<Answer> answers{Answer::json("{}"), Answer::text("<html>")};
    service.on("POST", kTwoFactorPath, [&](const fotowell::testing::RecordedRequest&) {
        Answer next = answers.front();
        // Takes one answer per request. The list must hold as many answers as there are code
        // requests, because front() on an empty vector is undefined.
        answers.erase(answers.begin());
        return next;
    });
    EXPECT_THROW(two_factor_login(context, "1"), MissingEntryError);
    EXPECT_THROW(two_factor_login(context, "1"), JsonDecodeError);
    EXPECT_TRUE(context.two_factor_auth_pending);
}

// Answers the console questions from a script and records them.
class ScriptedPrompter : public LoginPrompter {
  public:
    std::deque<std::string> answers;
    std::vector<std::string> prompts;
    std::vector<std::string> reports;

    std::string read_password(const std::string& prompt) override { return next(prompt); }
    std::string read_line(const std::string& prompt) override { return next(prompt); }
    void report(const std::string& message) override { reports.push_back(message); }

  private:
    // Records the question before looking for an answer, so an unexpected one still appears in the
    // list. Throwing once the script is used up ends a login that keeps asking, where an empty
    // answer could make it loop on.
    std::string next(const std::string& prompt) {
        prompts.push_back(prompt);
        if (answers.empty())
            throw Error("script ended");
        std::string answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

TEST_F(LoginTest, InteractiveLoginAsksAgainAfterWrongPasswordAndCode) {
    service.on("POST", kLoginPath,
               Answer::json(R"({"status":"ok","authenticated":false,"user":true})"));
    service.on("POST", kLoginPath, Answer::json(kTwoFactorRequired));
    service.on("POST", kTwoFactorPath, Answer::json(R"({"status":"fail","message":"bad code"})"));
    service.on("POST", kTwoFactorPath, Answer::json(R"({"status":"ok"})"));
    // The engine owns a context of its own, so the fixture's context plays no part; sharing the
    // transport is what leads its requests to the same service.
    FotowellProSettings settings;
    settings.sleep = false;
    settings.transport = hosts.transport();
    FotowellPro engine(settings);
    ScriptedPrompter prompter;
    // "wrong" meets the refused password and is asked for again, kPassword leads to the two-factor
    // demand, "111111" is refused and "222222" accepted. That makes four prompts but two reports,
    // as the demand for a code is not reported as an error.
    prompter.answers = {"wrong", kPassword, "111111", "222222"};
    engine.interactive_login("alice", &prompter);

    EXPECT_EQ(engine.context().username, "alice");
    EXPECT_EQ(prompter.prompts,
              (std::vector<std::string>{
                  "Enter Instagram password for alice: ", "Enter Instagram password for alice: ",
                  "Enter 2FA verification code: ", "Enter 2FA verification code: "}));
    EXPECT_EQ(prompter.reports,
              (std::vector<std::string>{"Login error: Wrong password.", "2FA error: bad code"}));
}

TEST_F(LoginTest, InteractiveLoginRefusesInQuietModeBeforeAsking) {
    FotowellProSettings settings;
    settings.quiet = true;
    settings.transport = hosts.transport();
    FotowellPro engine(settings);
    ScriptedPrompter prompter;
    // An answer is ready, so a login that did ask would carry on and be caught by the checks on
    // prompts and requests.
    prompter.answers = {kPassword};
    try {
        engine.interactive_login("alice", &prompter);
        ADD_FAILURE() << "no refusal";
    } catch (const InvalidArgumentException& error) {
        EXPECT_STREQ(error.what(), "Quiet mode requires given password or valid session file.");
    }
    EXPECT_TRUE(prompter.prompts.empty());
    // Not even the start page may be fetched: the refusal comes before any network traffic.
    EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace fotowellpro
