/*
 * Checks how a session is built from a set of cookies, changed, saved, and tested against the
 * service. Loading replaces the context's session and username together, and input that cannot be
 * used must leave both alone. The stream functions wrap the same cookie mapping, so a round trip
 * is compared through save_session. test_login asks the service who is logged in and returns the
 * name, or nothing when there is no user or the request fails.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "client_fakes.hpp"
#include "fotowellpro/client/json_entries.hpp"
#include "fotowellpro/client/session_store.hpp"
#include "fotowellpro/exceptions.hpp"
#include "support/fake_service.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::Answer;
using fotowell::testing::FakeHostMap;
using fotowell::testing::FakeService;
using fotowell::testing::TestContext;

// A single connection attempt keeps a failing answer from being retried, so an error is reported
// once and without delay. Tests that send no request pass a null transport.
ContextOptions quick_options(std::shared_ptr<HttpTransport> transport) {
    ContextOptions options;
    options.transport = std::move(transport);
    options.sleep = false;
    options.max_connection_attempts = 1;
    options.request_timeout = 5;
    return options;
}

TEST(SessionStoreTest, LoadedSessionSendsItsCookiesAndCsrfHeader) {
    FakeService service;
    FakeHostMap hosts(service);
    service.on("GET", "/graphql/query",
               Answer::json(R"({"data":{"user":{"username":"alice"}},"status":"ok"})"));
    TestContext test(quick_options(hosts.transport()));
    FotowellProContext& context = test.context;
    // Set beforehand to show that loading leaves it alone: it is still "77" afterwards, although
    // the cookies contain a ds_user_id of "9".
    context.user_id = "77";
    load_session(context, "alice",
                 {{"sessionid", "s1"}, {"csrftoken", "tok"}, {"ds_user_id", "9"}});

    EXPECT_EQ(context.username, "alice");
    EXPECT_EQ(context.user_id, "77");
    // The token cookie is copied into a header as well, and the request further down still has to
    // carry it as a cookie.
    EXPECT_EQ(context.session().headers.get("X-CSRFToken"), "tok");
    EXPECT_EQ(context.session().headers.get("X-Requested-With"), "XMLHttpRequest");
    EXPECT_EQ(context.session().headers.get("Host"), "www.instagram.com");
    EXPECT_EQ(context.session().timeout, 5);
    // The mapping comes back with the same three cookies, although they were given in a different
    // order.
    EXPECT_EQ(save_session(context),
              (CookieMapping{{"csrftoken", "tok"}, {"ds_user_id", "9"}, {"sessionid", "s1"}}));

    // The name is the one in the service's answer, not a copy of the context's username.
    EXPECT_EQ(test_login(context), "alice");
    auto request = service.requests().at(0);
    EXPECT_EQ(request.param("query_hash"), "d6f4427fbe92d846298cf93df0b937d3");
    EXPECT_EQ(request.param("variables"), "{}");
    EXPECT_EQ(request.cookie("sessionid"), "s1");
    EXPECT_EQ(request.cookie("csrftoken"), "tok");
}

TEST(SessionStoreTest, MappingWithoutCsrfTokenKeepsThePreviousSession) {
    TestContext test(quick_options(nullptr));
    FotowellProContext& context = test.context;
    load_session(context, "alice", {{"sessionid", "s1"}, {"csrftoken", "tok"}});
    auto before = context.session_ptr();
    try {
        // The token is required because the session header is made from it. The pointer and name
        // checked below show that a refused mapping leaves nothing half replaced.
        load_session(context, "bob", {{"sessionid", "s2"}});
        ADD_FAILURE() << "loaded";
    } catch (const MissingEntryError& error) {
        EXPECT_EQ(error.entry(), "csrftoken");
    }
    EXPECT_EQ(context.session_ptr(), before);
    EXPECT_EQ(context.username, "alice");
}

TEST(SessionStoreTest, UpdateCookiesReplacesByName) {
    TestContext test(quick_options(nullptr));
    load_session(test.context, "alice", {{"sessionid", "s1"}, {"csrftoken", "tok"}});
    // One name already exists and one is new: sessionid changes from "s1" to "s2", mid is added,
    // and csrftoken stays because the update does not mention it.
    update_cookies(test.context, {{"sessionid", "s2"}, {"mid", "m"}});
    EXPECT_EQ(save_session(test.context),
              (CookieMapping{{"csrftoken", "tok"}, {"mid", "m"}, {"sessionid", "s2"}}));
}

TEST(SessionStoreTest, StreamRoundTripAndDamagedStream) {
    TestContext first(quick_options(nullptr));
    load_session(first.context, "alice", {{"sessionid", "s1"}, {"csrftoken", "tok"}});
    std::stringstream file;
    save_session_to_file(first.context, file);

    TestContext second(quick_options(nullptr));
    // The user name is passed separately, as the caller chooses it when loading from a stream.
    load_session_from_file(second.context, "alice", file);
    EXPECT_EQ(save_session(second.context), save_session(first.context));
    EXPECT_EQ(second.context.username, "alice");

    // The length is given explicitly, so the string's size does not depend on where a terminator
    // would be found.
    std::stringstream damaged(std::string("\x80\x04\x7d\x94\x29\x2e", 6));
    auto before = second.context.session_ptr();
    EXPECT_THROW(load_session_from_file(second.context, "bob", damaged), SessionFileError);
    // The stream is rejected before anything is installed, so the session from the round trip and
    // its user are still in place.
    EXPECT_EQ(second.context.session_ptr(), before);
    EXPECT_EQ(second.context.username, "alice");
}

TEST(SessionStoreTest, LoginTestAnswers) {
    // "reported" marks answers whose failure ends up in the error list, and "missing_entry" those
    // that make test_login throw. Neither is set for a null user, which is a normal reply meaning
    // that nobody is logged in.
    struct Case {
        const char* name;
        Answer answer;
        std::optional<std::string> user;
        bool reported;
        bool missing_entry;
    };
    std::vector<Case> cases{
        {"null user", Answer::json(R"({"data":{"user":null},"status":"ok"})"), std::nullopt, false,
         false},
        {"server error", Answer::json(R"({"status":"fail"})", 500), std::nullopt, true, false},
        {"fatal status", Answer::json("{}", 418), std::nullopt, true, false},
        {"no data", Answer::json(R"({"status":"ok"})"), std::nullopt, false, true},
        {"no user", Answer::json(R"({"data":{},"status":"ok"})"), std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeService service;
        FakeHostMap hosts(service);
        service.on("GET", "/graphql/query", c.answer);
        ContextOptions options = quick_options(hosts.transport());
        // Makes 418 a fatal status, so the third case takes that path while the 500 goes through
        // ordinary error handling. Both must end as one reported error and no user.
        options.fatal_status_codes = std::vector<int>{418};
        TestContext test(options);
        // An answer that came through but lacks "data" or "user" is thrown to the caller, unlike a
        // failed request, which is reported and gives an empty result.
        if (c.missing_entry) {
            EXPECT_THROW(test_login(test.context), MissingEntryError);
            continue;
        }
        EXPECT_EQ(test_login(test.context), c.user);
        if (c.reported) {
            ASSERT_EQ(test.errors.size(), 1u);
            EXPECT_TRUE(test.errors[0].starts_with("Error when checking if logged in: "));
            // The context keeps its own record of errors, which must match what was printed.
            EXPECT_EQ(test.context.error_log, test.errors);
        } else {
            EXPECT_TRUE(test.errors.empty());
        }
    }
}

}  // namespace
}  // namespace fotowellpro
