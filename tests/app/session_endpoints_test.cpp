/*
 * Checks signing in, session status, disconnecting and the copying of old session files. Most
 * endpoint tests call a controller directly, with a scripted fake web service behind its
 * transport; two go through a running service to cover the routes and the startup work. The
 * controller reports settings changes through a callback that the fixture collects in merges, so
 * tests look at that list as well as at the session files on disk. Answers have to be scripted
 * before the call that needs them, and a later script for a path replaces the earlier one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "api_client.hpp"
#include "app/api_error.hpp"
#include "app/session_controller.hpp"
#include "app/session_migration.hpp"
#include "fotowellpro/client/context.hpp"
#include "fotowellpro/session_file_codec.hpp"
#include "running_service.hpp"
#include "sandboxed_options.hpp"
#include "support/fake_service.hpp"
#include "support/sandbox.hpp"
#include "text_files.hpp"

namespace fs = std::filesystem;

namespace fotowell::testing {
namespace {

using app::Json;
using fotowellpro::CookieMapping;

// The path whose answer names the account a session belongs to; a null user there means the
// session is not accepted.
const char* const LOGIN_CHECK = "/graphql/query";
const char* const REJECTED =
    "Instagram rejected the provided Session ID. Ensure you are logged in on your browser and the "
    "Session ID is copied correctly.";

// The mask drops the file type bits, so the result compares directly with values such as 0600.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

TEST(SessionCookies, ErrorTextsNeverCarryTheId) {
    const std::string id = "4242%3AsecretPart";
    // The id may turn up as given or percent-decoded: "%3A" is an encoded colon, so both spellings
    // have to be replaced.
    EXPECT_EQ(app::without_session_id("bad cookie 4242%3AsecretPart; 4242:secretPart.", id),
              "bad cookie <session id>; <session id>.");
    EXPECT_EQ(app::without_session_id("Missing entry \"csrftoken\".", id),
              "Missing entry \"csrftoken\".");
}

TEST(SessionCookies, DeriveTheUserIdFromTheDecodedId) {
    struct Case {
        std::string id;
        CookieMapping cookies;
    };
    // The user id is what precedes the first colon of the decoded id: "123%3Aabc%3Ax" decodes to
    // "123:abc:x" and gives "123". Without a colon there is no ds_user_id entry, while ":x" gives
    // an empty one. Nothing is trimmed, and sessionid keeps its given spelling.
    const Case cases[] = {
        {"abc", {{"sessionid", "abc"}}},
        {"123%3Aabc%3Ax", {{"sessionid", "123%3Aabc%3Ax"}, {"ds_user_id", "123"}}},
        {"123:abc:x", {{"sessionid", "123:abc:x"}, {"ds_user_id", "123"}}},
        {" 9:x ", {{"sessionid", " 9:x "}, {"ds_user_id", " 9"}}},
        {"%E2%82%AC:x", {{"sessionid", "%E2%82%AC:x"}, {"ds_user_id", "\xe2\x82\xac"}}},
        {":x", {{"sessionid", ":x"}, {"ds_user_id", ""}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::get_session_cookies_from_id(c.id), c.cookies) << c.id;
}

// Holds a controller wired to the fake service and the sandbox, with helpers that script answers
// and plant or read session files without going through the controller.
class SessionEndpoints : public Sandbox {
  protected:
    void SetUp() override {
        Sandbox::SetUp();
        // The optional puts off construction until the base SetUp has run, since the arguments
        // depend on the sandbox folder.
        controller_.emplace([this](const Json& updates) { merges.push_back(updates); },
                            config_dir(), quiet_engine_settings());
    }

    app::SessionController& controller() { return *controller_; }
    // Only names the folder. The first authenticate test relies on this when it checks the mode of
    // the folder the controller created.
    fs::path config_dir() const { return sandbox_dir() / "xdg" / "fotowellpro"; }
    // A service whose sessions live in the sandbox and reach the fake.
    app::LocalService::Options service_options() const {
        app::LocalService::Options options = sandboxed_options(sandbox_dir());
        options.runtime.config_dir = config_dir();
        options.runtime.old_sessions_dir = sandbox_dir() / "home" / ".config" / "arvello";
        options.runtime.host_map = hosts.map();
        options.runtime.pause_disabled = true;
        return options;
    }
    // The name is appended as text, so ".." gives a folder called "session-.." and "../x" a file x
    // inside it. Tests below use this to plant files where a name joined unchecked would lead.
    fs::path session_file(const std::string& name) const {
        return config_dir() / ("session-" + name);
    }
    // Copied into a sorted map, so comparisons do not depend on the order of cookies in the file.
    std::map<std::string, std::string> stored(const std::string& name) const {
        auto cookies = fotowellpro::decode_session_file(read_text(session_file(name)));
        return {cookies.begin(), cookies.end()};
    }
    // Serves answer for the route from now on, whatever was scripted before.
    void answer(const char* path, Answer scripted) {
        // The handler holds its own copy of the answer, because it runs long after this call has
        // returned.
        service.on("GET", path, [scripted](const RecordedRequest&) { return scripted; });
    }
    void logged_in_as(const char* name) {
        answer(LOGIN_CHECK,
               Answer::json(
                   Json{{"data", {{"user", {{"username", name}}}}}, {"status", "ok"}}.dump()));
    }
    void write_session(const std::string& name, const CookieMapping& cookies) {
        write_text(session_file(name), fotowellpro::encode_session_file(cookies));
    }
    // The 400 or 500 an authenticate call ends in.
    std::pair<int, std::string> refusal(const app::AuthRequest& request) {
        // Only ApiError is turned into a pair; another exception escapes and fails the test. {200,
        // ""} means that authenticate returned normally.
        try {
            controller().authenticate(request);
        } catch (const app::ApiError& error) {
            return {error.status(), error.detail()};
        }
        return {200, ""};
    }

    FakeService service;
    // Built from service, so it has to be declared after it.
    FakeHostMap hosts{service};
    std::vector<Json> merges;

  private:
    // Declared after the members its callback and transport use, so it is destroyed before them.
    std::optional<app::SessionController> controller_;

    fotowellpro::FotowellProSettings quiet_engine_settings() const {
        fotowellpro::FotowellProSettings settings;
        settings.sleep = false;
        settings.transport = hosts.transport();
        return settings;
    }
};

TEST_F(SessionEndpoints, AuthenticateCompletesTheCookiesAndStoresUnderTheVerifiedName) {
    answer("/", Answer::text("<html>", 200, "text/html")
                    .set_cookie("csrftoken=tok; Domain=.instagram.com; Path=/")
                    .set_cookie("sessionid=from-server; Domain=.instagram.com; Path=/"));
    // The account is "alice" while " Alice " is typed below, so the file name shows which of the
    // two was used.
    logged_in_as("alice");
    const std::string id = "4242%3AsecretPart%3A7";
    // This local hides the fixture's answer method from here on, so all scripting has to come
    // before it.
    Json answer = controller().authenticate({" Alice ", id});

    EXPECT_EQ(
        answer.dump(),
        R"({"status":"success","username":"alice","message":"Successfully authenticated and saved session file."})");
    ASSERT_EQ(merges.size(), 1u);
    EXPECT_EQ(merges[0].dump(), R"({"active_username":"alice"})");
    // Stored under the verified name, with the user's own id, not the server's.
    EXPECT_EQ(stored("alice"),
              (std::map<std::string, std::string>{
                  {"csrftoken", "tok"}, {"sessionid", id}, {"ds_user_id", "4242"}}));
    EXPECT_FALSE(fs::exists(session_file("Alice")));
    // The file holds a working login, so only its owner may read it or enter its folder.
    EXPECT_EQ(mode_of(session_file("alice")), 0600u);
    EXPECT_EQ(mode_of(config_dir()), 0700u);

    auto root = service.requests_to("/");
    ASSERT_EQ(root.size(), 1u);
    EXPECT_EQ(root[0].header("User-Agent"), fotowellpro::default_user_agent());
    EXPECT_EQ(root[0].header("Accept-Language"), "en-US,en;q=0.9");
    // The test server percent-decodes header values; the stored file above
    // shows the id kept as given.
    EXPECT_EQ(root[0].cookie("sessionid"), "4242:secretPart:7");
    // Worked out from the part before the colon and sent with the very first request, before any
    // answer has come.
    EXPECT_EQ(root[0].cookie("ds_user_id"), "4242");
    // The root page already set a csrftoken, so the login page is not needed as a second source.
    EXPECT_TRUE(service.requests_to("/api/v1/web/accounts/login/ajax/").empty());
    auto check = service.requests_to(LOGIN_CHECK);
    ASSERT_EQ(check.size(), 1u);
    EXPECT_EQ(check[0].cookie("sessionid"), "4242:secretPart:7");
    // The token from the root page's cookie travels in this header as well.
    EXPECT_EQ(check[0].header("X-CSRFToken"), "tok");
}

TEST_F(SessionEndpoints, AuthenticateAsksTheLoginPageForATokenAndNamesTheFileAfterTheAccount) {
    // Sets no cookie, which forces the token to come from the login page scripted next.
    answer("/", Answer::text("<html>", 200, "text/html"));
    answer("/api/v1/web/accounts/login/ajax/",
           Answer::json("{}").set_cookie("csrftoken=late; Domain=.instagram.com; Path=/"));
    logged_in_as("bob");
    // A name that could leave the configuration folder counts as not given.
    for (const char* given : {"", "  ", "../bob", "a\\b"}) {
        // Emptied on each pass, as the size check below expects exactly one update per sign-in.
        merges.clear();
        Json answer = controller().authenticate({given, " no-colon "});
        EXPECT_EQ(answer["username"], "bob") << given;
        // The id has no colon, so no user id can be derived; the stored file still carries
        // ds_user_id, with an empty value. The blanks around the id are kept.
        EXPECT_EQ(stored("bob"),
                  (std::map<std::string, std::string>{
                      {"csrftoken", "late"}, {"sessionid", " no-colon "}, {"ds_user_id", ""}}))
            << given;
        ASSERT_EQ(merges.size(), 1u);
    }
    EXPECT_EQ(fs::directory_iterator(config_dir())->path().filename(), "session-bob");
    // Four sign-ins with different given names end in a single file.
    EXPECT_EQ(std::distance(fs::directory_iterator(config_dir()), fs::directory_iterator()), 1);
}

// However the name was typed, the session is found under the name that
// becomes active, and Disconnect leaves no file of the account behind.
TEST_F(SessionEndpoints, TypedNameSpellingsAllLeadToTheActiveAccountsOneSessionFile) {
    answer("/", Answer::text("<html>", 200, "text/html")
                    .set_cookie("csrftoken=tok; Domain=.instagram.com; Path=/"));
    logged_in_as("fake_user");
    // An "@" in front, other capitals, surrounding blanks and no name at all have to lead to the
    // same account.
    for (const std::optional<std::string>& typed :
         {std::optional<std::string>("@fake_user"), std::optional<std::string>("Fake_User"),
          std::optional<std::string>(" fake_user "), std::optional<std::string>()}) {
        SCOPED_TRACE(typed.value_or("(none)"));
        // Left by an earlier sign-in under another spelling.
        write_session("FAKE_USER", {{"sessionid", "old"}, {"csrftoken", "t"}});
        merges.clear();
        controller().authenticate({typed, "1%3Anew"});
        ASSERT_EQ(merges.size(), 1u);
        const std::string active = merges[0]["active_username"];
        EXPECT_EQ(active, "fake_user");
        EXPECT_EQ(controller().session_status(active).dump(),
                  R"({"authenticated":true,"username":"fake_user"})");
        // The planted FAKE_USER file is gone: signing in removes other spellings of the account
        // and leaves only the active one.
        EXPECT_EQ(fs::directory_iterator(config_dir())->path().filename(), "session-fake_user");
        EXPECT_EQ(std::distance(fs::directory_iterator(config_dir()), fs::directory_iterator()), 1);

        // Puts a second spelling next to the active file; disconnecting by the active name has to
        // remove both for the folder to end up empty.
        write_session("@Fake_User", {{"sessionid", "old"}, {"csrftoken", "t"}});
        EXPECT_EQ(controller().disconnect({active})["message"],
                  "Session removed from this device.");
        EXPECT_TRUE(fs::is_empty(config_dir()));
        EXPECT_EQ(controller().session_status(active)["message"], "No session file found.");
    }
}

TEST_F(SessionEndpoints, AuthenticateFailuresStoreNothingAndNeverShowTheId) {
    const std::string id = "777%3AtopSecretValue";
    answer("/", Answer::text("<html>", 200, "text/html"));
    // Neither page sets a csrftoken now, so the cookies stay incomplete and the sign-in ends in
    // 500.
    answer("/api/v1/web/accounts/login/ajax/", Answer::json("{}"));
    auto [status, detail] = refusal({"carol", id});
    EXPECT_EQ(status, 500);
    EXPECT_EQ(detail, "Missing entry \"csrftoken\".");

    answer("/", Answer::text("<html>", 200, "text/html")
                    .set_cookie("csrftoken=tok; Domain=.instagram.com; Path=/"));
    // A well-formed answer with a null user is a rejection of the id, hence 400 and the fixed
    // text.
    answer(LOGIN_CHECK, Answer::json(R"({"data": {"user": null}, "status": "ok"})"));
    EXPECT_EQ(refusal({"carol", id}), std::make_pair(400, std::string(REJECTED)));

    // A check that fails outright: the id must not ride along in the detail.
    answer(LOGIN_CHECK, Answer::json(R"({"status": "ok"})"));
    // Without "data" the answer says nothing about the id, so this counts as a failed check, 500,
    // and not as a rejection.
    std::tie(status, detail) = refusal({"carol", id});
    EXPECT_EQ(status, 500);
    // This part of the id has no encoded characters, so one search covers both the given and the
    // decoded spelling.
    EXPECT_EQ(detail.find("topSecretValue"), std::string::npos) << detail;

    // Line breaks would smuggle headers into the request.
    const std::size_t sent = service.requests().size();
    EXPECT_EQ(refusal({"carol", "abc\r\nX-Injected: 1"}).first, 400);
    // An unchanged count shows that the id was refused before anything was sent.
    EXPECT_EQ(service.requests().size(), sent);

    // Checked once after all the failures: none of them changed the settings or left a file.
    EXPECT_TRUE(merges.empty());
    EXPECT_FALSE(fs::exists(session_file("carol")));
}

TEST_F(SessionEndpoints, SessionStatusAnswersEveryCaseWithStatus200) {
    write_session("dana", {{"sessionid", "1:x"}, {"csrftoken", "t"}, {"ds_user_id", "1"}});
    write_text(session_file("broken"), "not a session file");
    // Where "../x" would lead if it were joined as a path.
    write_session("../x", {{"sessionid", "1:x"}, {"csrftoken", "t"}});
    logged_in_as("dana");
    EXPECT_EQ(controller().session_status("dana").dump(),
              R"({"authenticated":true,"username":"dana"})");
    EXPECT_EQ(service.requests_to(LOGIN_CHECK).at(0).cookie("sessionid"), "1:x");
    // A file does exist where "../x" would lead, yet the answer has to be the same as for an
    // unknown name.
    for (const char* name : {"nobody", "../x"})
        EXPECT_EQ(controller().session_status(name).dump(),
                  R"({"authenticated":false,"message":"No session file found."})")
            << name;
    // The wording for an unreadable file is left open; only a non-empty message is required.
    Json broken = controller().session_status("broken");
    EXPECT_EQ(broken["authenticated"], false);
    EXPECT_FALSE(broken["message"].get<std::string>().empty());

    // The stored file is unchanged; only the remote answer differs, which separates an expired
    // session from a missing one.
    answer(LOGIN_CHECK, Answer::json(R"({"data": {"user": null}, "status": "ok"})"));
    EXPECT_EQ(controller().session_status("dana").dump(),
              R"({"authenticated":false,"message":"Session exists but is expired/invalid."})");
}

TEST_F(SessionEndpoints, DisconnectRemovesOnlyTheNamedSessionFile) {
    // Has no sessionid, which shows that removal does not depend on a usable login.
    write_session("erin", {{"csrftoken", "t"}});
    write_session("other", {{"csrftoken", "t"}});
    // What a name with separators would reach if it were joined as a path.
    write_text(session_file("..") / "erin", "keep");

    // A missing or blank name succeeds without a message and, as merges shows, without touching
    // the settings.
    for (const std::optional<std::string>& empty :
         {std::optional<std::string>(), std::optional<std::string>("  ")})
        EXPECT_EQ(controller().disconnect({empty}).dump(), R"({"status":"success"})");
    EXPECT_TRUE(merges.empty());

    const char* removed = R"({"status":"success","message":"Session removed from this device."})";
    EXPECT_EQ(controller().disconnect({" erin "}).dump(), removed);
    EXPECT_FALSE(fs::exists(session_file("erin")));
    // Names with separators and unknown names get the same answer as a real removal, while the
    // files checked below stay in place.
    for (const char* name : {"../erin", "..\\erin", "nobody"})
        EXPECT_EQ(controller().disconnect({name}).dump(), removed) << name;
    EXPECT_TRUE(fs::exists(session_file("..") / "erin"));
    EXPECT_TRUE(fs::exists(session_file("other")));
    // One update for " erin " and one for each of the three names in the loop; the two blank calls
    // add none.
    EXPECT_EQ(merges.size(), 4u);
    for (const Json& merge : merges)
        EXPECT_EQ(merge.dump(), R"({"active_username":""})");
}

TEST_F(SessionEndpoints, RoutesReachTheHandlersAndTheSettingsFile) {
    const app::LocalService::Options options = service_options();
    RunningService running(options);
    auto client = running.client();

    // The three bodies lack the session id, give it as a number, and give the name as a number;
    // each ends in 422.
    EXPECT_EQ(api_post(client, "/api/auth", R"({"username": "x"})").status, 422);
    EXPECT_EQ(api_post(client, "/api/auth", R"({"sessionid": 5})").status, 422);
    EXPECT_EQ(api_post(client, "/api/disconnect", R"({"username": 5})").status, 422);

    // Written while the service is already running, so the status route has to look at the folder
    // when asked.
    write_session("zed", {{"sessionid", "1:x"}, {"csrftoken", "t"}});
    logged_in_as("zed");
    ApiAnswer status = api_get(client, "/api/session-status/zed");
    EXPECT_EQ(status.status, 200);
    EXPECT_EQ(status.body.dump(), R"({"authenticated":true,"username":"zed"})");

    ApiAnswer gone = api_post(client, "/api/disconnect", R"({"username": "zed"})");
    EXPECT_EQ(gone.body.dump(),
              R"({"status":"success","message":"Session removed from this device."})");
    EXPECT_FALSE(fs::exists(session_file("zed")));
    // Here the change goes to the real settings file, and the comparison fixes its layout: four
    // spaces of indent and no final newline.
    EXPECT_EQ(read_text(options.settings_file), "{\n    \"active_username\": \"\"\n}");
}

TEST_F(SessionEndpoints, ServingBeginsWithTheMigrationOfOldSessionFiles) {
    write_text(sandbox_dir() / "home" / ".config" / "arvello" / "session-old", "old-bytes");
    app::LocalService::Options options = service_options();
    // Allows the startup work that includes the migration. The host map in these options sends
    // requests for the mapped hosts to the fake.
    options.startup_refresh = true;
    RunningService running(options);
    // Startup work may still be going on when the service is reachable, so the file is waited for.
    EXPECT_TRUE(eventually([&] { return fs::exists(session_file("old")); }));
    EXPECT_EQ(read_text(session_file("old")), "old-bytes");
}

class SessionMigration : public Sandbox {
  protected:
    // Returns what the migration printed, so tests can compare the whole output; an empty string
    // means that nothing was reported.
    std::string migrate(const std::optional<fs::path>& from, const fs::path& to) {
        std::ostringstream out;
        app::migrate_old_sessions(from, to, out);
        return out.str();
    }
    fs::path old_dir() const { return sandbox_dir() / "old"; }
    fs::path new_dir() const { return sandbox_dir() / "cfg" / "fotowellpro"; }
};

TEST_F(SessionMigration, CopiesMissingSessionFilesOnlyKeepingTheirTimes) {
    write_text(old_dir() / "session-ann", "ann-bytes");
    write_text(old_dir() / "session-ben", "old-ben");
    write_text(old_dir() / "latest-stamps.ini", "[x]");
    // Bears the name of a session file but is a folder, and has to be skipped.
    fs::create_directories(old_dir() / "session-folder");
    // The source is readable by all, so 0600 on the copy shows that the mode was set and not
    // carried over.
    fs::permissions(old_dir() / "session-ann", fs::perms(0644), fs::perm_options::replace);
    // Far enough back that the time of the copying itself could not be mistaken for it.
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(1000);
    fs::last_write_time(old_dir() / "session-ann", stamp);
    // Already present in the new folder with other content, which the old file may not overwrite.
    write_text(new_dir() / "session-ben", "new-ben");

    EXPECT_EQ(migrate(old_dir(), new_dir()), "Migrating session file: session-ann\n");
    EXPECT_EQ(read_text(new_dir() / "session-ann"), "ann-bytes");
    EXPECT_EQ(fs::last_write_time(new_dir() / "session-ann"), stamp);
    EXPECT_EQ(mode_of(new_dir() / "session-ann"), 0600u);
    EXPECT_EQ(read_text(new_dir() / "session-ben"), "new-ben");
    EXPECT_FALSE(fs::exists(new_dir() / "latest-stamps.ini"));
    EXPECT_FALSE(fs::exists(new_dir() / "session-folder"));
    // The old file stays: sessions are copied, not moved.
    EXPECT_EQ(read_text(old_dir() / "session-ann"), "ann-bytes");
    // Two entries: ann, just copied, and ben, there from the start.
    EXPECT_EQ(std::distance(fs::directory_iterator(new_dir()), fs::directory_iterator()), 2);

    // A second run finds nothing left to copy.
    EXPECT_EQ(migrate(old_dir(), new_dir()), "");
}

TEST_F(SessionMigration, CreatesAPrivateFolderAndSkipsMissingOrSameFolders) {
    write_text(old_dir() / "session-ann", "ann-bytes");
    EXPECT_EQ(migrate(std::nullopt, new_dir()), "");
    EXPECT_EQ(migrate(sandbox_dir() / "absent", new_dir()), "");
    EXPECT_EQ(migrate(old_dir(), old_dir()), "");
    // Has to come before the real run below: it shows that the three skipped calls did not even
    // create the folder.
    EXPECT_FALSE(fs::exists(new_dir()));

    EXPECT_EQ(migrate(old_dir(), new_dir()), "Migrating session file: session-ann\n");
    EXPECT_EQ(mode_of(new_dir()), 0700u);
    // The parent was missing as well, so every folder made on the way has to be private, not just
    // the last.
    EXPECT_EQ(mode_of(new_dir().parent_path()), 0700u);
}

TEST_F(SessionMigration, AFailureIsPrintedAndEndsTheRun) {
    write_text(old_dir() / "session-ann", "ann-bytes");
    // A plain file named cfg stands where the new folder's parent belongs, so creating the folder
    // fails.
    write_text(sandbox_dir() / "cfg", "a file where the folder should be");
    const std::string out = migrate(old_dir(), new_dir());
    // Only the beginning is compared, since the rest is the error's own text.
    EXPECT_EQ(out.rfind("Session migration failed: ", 0), 0u) << out;
    // A single line break: the run ends at the first failure, with no "Migrating" line printed
    // beside it.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

}  // namespace
}  // namespace fotowell::testing
