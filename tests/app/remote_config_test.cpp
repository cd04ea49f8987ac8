/*
 * Checks how a fetched JSON document changes the configuration in use, and which readers see the
 * change. Version comparison and the reading of a document are tested as plain calls; the fixture
 * after them lets a fake server hand out documents, fetches them into a RuntimeConfig and looks at
 * the outcome through its snapshot, the update answers and the patched queries. The last tests go
 * through a running service. Many expectations are whole JSON texts, so key order and the form of
 * numbers count as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "api_client.hpp"
#include "app/app_info_controller.hpp"
#include "app/remote_config.hpp"
#include "app/version_tuple.hpp"
#include "fake_instagram.hpp"
#include "fotowellpro/client/context.hpp"
#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "running_service.hpp"
#include "sandboxed_options.hpp"
#include "support/fake_service.hpp"
#include "support/sandbox.hpp"
#include "text_files.hpp"

namespace fotowell::testing {
namespace {

using app::Json;
using app::RuntimeConfig;
using app::RuntimeConfigValues;

// The built-in overrides replace this id with 27937681195819736, so the id a query ends up with
// tells which override map was in force.
const std::string PROFILE_DOC = "25980296051578533";

TEST(VersionTuple, ComparesAgainstTheCurrentVersion) {
    struct Case {
        const char* latest;
        bool newer;
    };
    for (const Case& c :
         {Case{"1.2.16", false}, Case{"1.2.17", true}, Case{"1.3", true}, Case{"1.2.16.0", true},
          Case{"1.2.16-beta", false}, Case{"1.02.016", false}, Case{"1.2.15", false},
          Case{"1.2", false}, Case{"v1.3", true}, Case{"", false}, Case{"2", true}})
        EXPECT_EQ(app::is_newer_version(c.latest, "1.2.16"), c.newer) << c.latest;
    EXPECT_TRUE(app::is_newer_version("1.10.0", "1.9.9"));
}

TEST(VersionTuple, ReadsDigitsOfEachChunkWithoutBound) {
    // Digits are gathered from the whole chunk, so 16-beta2 reads as 162; a chunk without digits
    // reads as 0.
    EXPECT_EQ(app::_version_tuple("v1.3"), (app::VersionTuple{"1", "3"}));
    EXPECT_EQ(app::_version_tuple(""), (app::VersionTuple{"0"}));
    EXPECT_EQ(app::_version_tuple("1..x"), (app::VersionTuple{"1", "0", "0"}));
    EXPECT_EQ(app::_version_tuple("1.2.16-beta2"), (app::VersionTuple{"1", "2", "162"}));
    // Past 64 bits: a wrapped or saturated number would order these wrongly.
    EXPECT_TRUE(app::is_newer_version("1.100000000000000000000000000001",
                                      "1.100000000000000000000000000000"));
    // Wrapped to 64 bits the left number would become 7766279631452241919 and lose; saturated, the
    // two would be equal.
    EXPECT_TRUE(app::is_newer_version("1.99999999999999999999", "1.18446744073709551615"));
    EXPECT_FALSE(app::is_newer_version("1.0099", "1.99"));
}

// Puts the values into one text so that a single comparison covers them together. A field missing
// from this list would escape the tests that compare dumps, so a new one belongs here too.
std::string dump(const RuntimeConfigValues& v) {
    Json overrides = Json::object();
    for (const auto& [from, to] : v.doc_id_overrides)
        overrides[from] = to;
    return Json{{"latest_version", v.latest_version},
                {"download_url", v.download_url},
                {"installer_url", v.installer_url},
                {"installer_sha256", v.installer_sha256},
                {"dmg_url", v.dmg_url},
                {"dmg_sha256", v.dmg_sha256},
                {"doc_id_overrides", overrides},
                {"extra_vars", v.extra_vars}}
        .dump();
}

TEST(ConfigDocument, TakesKeysByTheirRules) {
    const RuntimeConfigValues builtin = app::builtin_runtime_config();
    struct Case {
        const char* document;
        const char* expected;  // the state after applying it to the built-in values
    };
    // Each case is applied to the built-in values afresh, so nothing carries over from one to the
    // next. A number becomes text by its value, not its spelling: 1.30 ends as 1.3, so a version
    // ending in zero has to be sent as text.
    const Case cases[] = {
        {R"({})",
         R"({"latest_version":"1.2.16","download_url":"https://fotowell.app","installer_url":"","installer_sha256":"","dmg_url":"","dmg_sha256":"","doc_id_overrides":{"25980296051578533":"27937681195819736"},"extra_vars":{"__relay_internal__pv__PolarisWebSchoolsEnabledrelayprovider":false,"enable_integrity_filters":true}})"},
        // An empty override map is not taken; empty extra variables are.
        {R"({"doc_id_overrides": {}, "extra_vars": {}})",
         R"({"latest_version":"1.2.16","download_url":"https://fotowell.app","installer_url":"","installer_sha256":"","dmg_url":"","dmg_sha256":"","doc_id_overrides":{"25980296051578533":"27937681195819736"},"extra_vars":{}})"},
        // Whole numbers keep every digit; values keep their JSON types in extra_vars.
        {R"({"doc_id_overrides": {"25980296051578533": 27937681195819736, "1": 18446744073709551615, "2": 1.5},
             "extra_vars": {"n": 1, "s": "x", "o": {"k": null}}, "unknown": 1})",
         R"({"latest_version":"1.2.16","download_url":"https://fotowell.app","installer_url":"","installer_sha256":"","dmg_url":"","dmg_sha256":"","doc_id_overrides":{"1":"18446744073709551615","2":"1.5","25980296051578533":"27937681195819736"},"extra_vars":{"n":1,"s":"x","o":{"k":null}}})"},
        // Empty, null, false and zero leave a text key as it was; numbers are accepted.
        {R"({"latest_version": "", "download_url": null, "installer_url": false, "dmg_url": 0,
             "dmg_sha256": [], "installer_sha256": {}})",
         R"({"latest_version":"1.2.16","download_url":"https://fotowell.app","installer_url":"","installer_sha256":"","dmg_url":"","dmg_sha256":"","doc_id_overrides":{"25980296051578533":"27937681195819736"},"extra_vars":{"__relay_internal__pv__PolarisWebSchoolsEnabledrelayprovider":false,"enable_integrity_filters":true}})"},
        {R"({"latest_version": 2, "download_url": "https://d", "installer_url": "https://i.exe",
             "installer_sha256": "ab", "dmg_url": "https://m.dmg", "dmg_sha256": "cd",
             "doc_id_overrides": [1], "extra_vars": "x"})",
         R"({"latest_version":"2","download_url":"https://d","installer_url":"https://i.exe","installer_sha256":"ab","dmg_url":"https://m.dmg","dmg_sha256":"cd","doc_id_overrides":{"25980296051578533":"27937681195819736"},"extra_vars":{"__relay_internal__pv__PolarisWebSchoolsEnabledrelayprovider":false,"enable_integrity_filters":true}})"},
        {R"({"latest_version": 1.30})",
         R"({"latest_version":"1.3","download_url":"https://fotowell.app","installer_url":"","installer_sha256":"","dmg_url":"","dmg_sha256":"","doc_id_overrides":{"25980296051578533":"27937681195819736"},"extra_vars":{"__relay_internal__pv__PolarisWebSchoolsEnabledrelayprovider":false,"enable_integrity_filters":true}})"},
    };
    for (const Case& c : cases) {
        std::ostringstream log;
        EXPECT_EQ(dump(app::apply_config_document(builtin, c.document, log)), c.expected)
            << c.document;
        // Values of the wrong shape in these cases, such as [1] for the override map or [] for a
        // text key, are passed over without a word in the log.
        EXPECT_EQ(log.str(), "") << c.document;
    }
}

TEST(ConfigDocument, RefusesDocumentsThatAreNoJsonObject) {
    const RuntimeConfigValues builtin = app::builtin_runtime_config();
    // Empty, cut short, an array, a bare string, and a byte that is not valid UTF-8: each throws
    // instead of returning values, so no half-read state can reach the caller.
    for (const char* document : {"", "{\"latest_version\": \"9.9\"", "[1]", "\"text\"",
                                 "{\"latest_version\": \"\xff\"}"}) {
        std::ostringstream log;
        EXPECT_ANY_THROW(app::apply_config_document(builtin, document, log)) << document;
    }
}

// An unusable value costs its own key only, and says which.
TEST(ConfigDocument, SkipsOnlyTheKeyWhoseValueCannotBeUsed) {
    const RuntimeConfigValues builtin = app::builtin_runtime_config();
    struct Case {
        const char* document;
        const char* latest_version;
        std::map<std::string, std::string> overrides;
        const char* logged;
    };
    const std::map<std::string, std::string> builtin_overrides = builtin.doc_id_overrides;
    // true is reported, while false in the test above is skipped silently. The unusable key stands
    // first in one document and last in another, since the other keys must be taken either way.
    // One bad entry costs the whole override map: with [4] under "3", the good entry for "1" is
    // dropped as well and the built-in map stays.
    const Case cases[] = {
        {R"({"download_url": true, "latest_version": "9.9", "doc_id_overrides": {"1": "2"}})",
         "9.9",
         {{"1", "2"}},
         "Remote config key \"download_url\" ignored: the value is neither text nor a number\n"},
        {R"({"doc_id_overrides": {"1": "2"}, "latest_version": true})",
         "1.2.16",
         {{"1", "2"}},
         "Remote config key \"latest_version\" ignored: the value is neither text nor a number\n"},
        {R"({"doc_id_overrides": {"1": "2", "3": [4]}, "latest_version": "9.9"})", "9.9",
         builtin_overrides,
         "Remote config key \"doc_id_overrides\" ignored: doc_id_overrides[\"3\"] is neither "
         "text nor a number\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream log;
        const RuntimeConfigValues next = app::apply_config_document(builtin, c.document, log);
        EXPECT_EQ(next.latest_version, c.latest_version) << c.document;
        EXPECT_EQ(next.download_url, builtin.download_url) << c.document;
        EXPECT_EQ(next.doc_id_overrides, c.overrides) << c.document;
        EXPECT_EQ(log.str(), c.logged) << c.document;
    }
}

class RemoteConfigFetch : public ::testing::Test {
  protected:
    std::string fetch(double timeout = 5.0) {
        return fetch_from(service.origin() + "/desktop/config.json", timeout);
    }
    // Returns what the fetch printed. An empty string means the document was taken; a failure
    // shows as its one line. The timeout is in seconds.
    std::string fetch_from(const std::string& url, double timeout = 5.0) {
        std::ostringstream out;
        app::fetch_remote_config(config, url, timeout, out);
        return out.str();
    }
    std::string state() const { return dump(*config.snapshot()); }

    FakeService service;
    RuntimeConfig config;
    // Built from config, so config must be declared first; it answers from the values a later
    // fetch has put there.
    app::AppInfoController info{config};
};

TEST_F(RemoteConfigFetch, ADocumentWithANewerVersionOffersTheUpdate) {
    service.on("GET", "/desktop/config.json",
               Answer::json(R"({"latest_version": "1.3.0", "download_url": "https://get",
                                "installer_url": "https://win.exe", "installer_sha256": "aa11",
                                "dmg_url": "https://mac.dmg", "dmg_sha256": "bb22"})"));
    EXPECT_EQ(fetch(), "");
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].header("User-Agent"), "FotowellDesktop/1.2.16");

    EXPECT_EQ(
        info.update_check().dump(),
        R"({"current_version":"1.2.16","latest_version":"1.3.0","update_available":true,"download_url":"https://get"})");
    // The document names both an .exe and a .dmg; for the platform windows only the installer pair
    // appears in the answer.
    EXPECT_EQ(
        info.app_info().dump(),
        R"({"version":"1.2.16","latest_version":"1.3.0","update_available":true,"download_url":"https://get","platform":"windows","installer_url":"https://win.exe","installer_sha256":"aa11"})");
}

TEST_F(RemoteConfigFetch, AnUpToDateDocumentOffersNoUpdate) {
    service.on("GET", "/old", Answer::redirect("/desktop/config.json"));
    service.on("GET", "/desktop/config.json", Answer::json(R"({"latest_version": "1.2.16"})"));
    // The fetched version equals the built-in one, so the empty output is what shows that the
    // redirect was followed to a usable document.
    EXPECT_EQ(fetch_from(service.origin() + "/old"), "");
    EXPECT_EQ(
        info.update_check().dump(),
        R"({"current_version":"1.2.16","latest_version":"1.2.16","update_available":false,"download_url":"https://fotowell.app"})");
}

TEST_F(RemoteConfigFetch, FailuresPrintOneLineAndKeepTheValues) {
    const std::string before = state();
    const std::string prefix = "Remote config fetch failed (using offline defaults): ";
    struct Case {
        const char* name;
        Answer answer;
    };
    // The truncated and the 503 document carry 9.9, so taking their version would show in the
    // state. Only its size rules out the last one: it is well-formed JSON whose text value alone
    // takes 2 << 20 = 2097152 bytes.
    const Case cases[] = {
        {"truncated", Answer::json(R"({"latest_version": "9.9", "doc_id_overrides": {"1": "2")")},
        {"not an object", Answer::json(R"(["9.9"])")},
        {"error status", Answer::json(R"({"latest_version": "9.9"})", 503)},
        {"oversized", Answer::json("{\"x\": \"" + std::string(2 << 20, 'a') + "\"}")},
    };
    std::vector<std::string> lines;
    for (const Case& c : cases) {
        // lines grows by one per case, so the paths run from /config-0 to /config-3 and lines[2]
        // further down belongs to the 503 answer.
        const std::string path = "/config-" + std::to_string(lines.size());
        service.on("GET", path, c.answer);
        const std::string& out = lines.emplace_back(fetch_from(service.origin() + path));
        EXPECT_EQ(out.rfind(prefix, 0), 0u) << c.name << ": " << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << c.name << ": " << out;
        EXPECT_EQ(state(), before) << c.name;
    }
    EXPECT_NE(lines[2].find("503"), std::string::npos) << lines[2];
}

TEST_F(RemoteConfigFetch, UnreachableEmptyAndSlowAddressesFailQuickly) {
    std::string closed_origin;
    {
        // The server is gone at the end of the block, which leaves an address with nobody
        // listening.
        FakeService gone;
        closed_origin = gone.origin();
    }
    service.on("GET", "/slow", [] {
        Answer slow = Answer::json(R"({"latest_version": "9.9"})");
        slow.delay_seconds = 3;
        return slow;
    }());
    const std::string before = state();
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& url :
         {closed_origin + "/config.json", std::string(), service.origin() + "/slow"}) {
        const std::string out = fetch_from(url, 0.5);
        EXPECT_EQ(out.rfind("Remote config fetch failed (using offline defaults): ", 0), 0u)
            << url << ": " << out;
        EXPECT_EQ(state(), before) << url;
    }
    // Three fetches of about 0.5 seconds at most add up to 1.5. The limit leaves a second to spare
    // and still lies below the 3 seconds that waiting for the slow answer would take.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
}

TEST_F(RemoteConfigFetch, OverrideReplacesTheDocumentAndMergesExtraVariables) {
    // The extra variables win over the caller's: false becomes true but keeps its place, and the
    // variable the caller lacks goes to the end.
    auto [doc, vars] = config._patched_doc_id_query(
        PROFILE_DOC, {{"id", "5"}, {"enable_integrity_filters", false}});
    EXPECT_EQ(doc, "27937681195819736");
    EXPECT_EQ(
        vars.dump(),
        R"({"id":"5","enable_integrity_filters":true,"__relay_internal__pv__PolarisWebSchoolsEnabledrelayprovider":false})");
    // Extra variables go only with an overridden id; another query passes through unchanged.
    auto [other_doc, other_vars] = config._patched_doc_id_query("123", {{"id", "5"}});
    EXPECT_EQ(other_doc, "123");
    EXPECT_EQ(other_vars.dump(), R"({"id":"5"})");

    // A fetched map replaces the built-in one entirely.
    service.on("GET", "/desktop/config.json",
               Answer::json(R"({"doc_id_overrides": {"123": 456}, "extra_vars": {"x": [1]}})"));
    ASSERT_EQ(fetch(), "");
    // Without its entry the profile id is no longer replaced. The number 456 comes back as text
    // below, because ids are kept as strings.
    EXPECT_EQ(config._patched_doc_id_query(PROFILE_DOC, {{"id", "5"}}).first, PROFILE_DOC);
    auto [patched, merged] = config._patched_doc_id_query("123", {{"id", "5"}});
    EXPECT_EQ(patched, "456");
    EXPECT_EQ(merged.dump(), R"({"id":"5","x":[1]})");
}

TEST_F(RemoteConfigFetch, EachEngineKeepsTheOverridesItWasBuiltWith) {
    FakeHostMap hosts(service);
    service.on("POST", "/graphql/query", Answer::json(R"({"status":"ok"})"));
    fotowellpro::FotowellProSettings settings;
    settings.sleep = false;
    settings.quiet = true;
    settings.transport = hosts.transport();
    // The settings hold a function, not a map. Both engines get the same settings, yet each must
    // use the overrides in force when it was built, so the function has to be called at
    // construction and its result kept.
    settings.doc_id_overrides = [this] { return config.doc_id_overrides(); };
    {
        fotowellpro::FotowellPro running(settings);
        // A refresh while a job runs must not switch its queries midway.
        service.on("GET", "/desktop/config.json",
                   Answer::json(R"({"doc_id_overrides": {"25980296051578533": "1"},
                                    "extra_vars": {}})"));
        ASSERT_EQ(fetch(), "");
        running.context().doc_id_graphql_query(PROFILE_DOC, {{"id", "5"}});
        running.context().doc_id_graphql_query("42", {{"id", "5"}});
        fotowellpro::FotowellPro next(settings);
        next.context().doc_id_graphql_query(PROFILE_DOC, {{"id", "5"}});
    }
    auto queries = service.requests_to("/graphql/query");
    // Requests are listed in the order sent: two from the first engine, then one from the second,
    // which sees the override 1 and no extra variables.
    ASSERT_EQ(queries.size(), 3u);
    EXPECT_EQ(queries[0].field("doc_id"), "27937681195819736");
    EXPECT_EQ(
        queries[0].field("variables"),
        R"({"id":"5","__relay_internal__pv__PolarisWebSchoolsEnabledrelayprovider":false,"enable_integrity_filters":true})");
    EXPECT_EQ(queries[1].field("doc_id"), "42");
    EXPECT_EQ(queries[1].field("variables"), R"({"id":"5"})");
    EXPECT_EQ(queries[2].field("doc_id"), "1");
    EXPECT_EQ(queries[2].field("variables"), R"({"id":"5"})");
}

TEST_F(RemoteConfigFetch, ReadersSeeWholeOldOrWholeNewValuesDuringAFetch) {
    // The new document changes the override and the extra variables together;
    // a reader must never pair the new id with the old variables or a half map.
    service.on("GET", "/desktop/config.json",
               Answer::json(R"({"doc_id_overrides": {"25980296051578533": "1", "7": "8"},
                                "extra_vars": {"only_new": true}, "latest_version": "2.0"})"));
    // Id and variables are compared as one text, so an old id beside new variables matches neither
    // this nor new_query.
    const std::string old_query =
        R"(["27937681195819736",{"__relay_internal__pv__PolarisWebSchoolsEnabledrelayprovider":false,"enable_integrity_filters":true}])";
    const std::string new_query = R"(["1",{"only_new":true}])";
    std::atomic<int> torn{0}, seen_new{0};
    // Stopped and joined however the test body ends.
    std::vector<std::jthread> readers;
    // The readers refer to torn and seen_new. As the vector is declared after them it is destroyed
    // first, and jthread joins on destruction, so no reader outlives the counters.
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&](std::stop_token stop) {
            while (!stop.stop_requested()) {
                auto [doc, vars] = config._patched_doc_id_query(PROFILE_DOC, Json::object());
                const std::string seen = Json::array({doc, vars}).dump();
                const auto values = config.snapshot();
                // The query and the snapshot are taken one after the other, so one may be old and
                // the other new; each is judged by itself. In the snapshot, version 1.2.16 goes
                // with one override and 2.0 with two, and the == between the two tests accepts
                // both true or both false. One alone means a mix.
                const bool whole =
                    (seen == old_query || seen == new_query) &&
                    (values->latest_version == "1.2.16") == (values->doc_id_overrides.size() == 1);
                torn += !whole;
                seen_new += seen == new_query;
            }
        });
    for (int round = 0; round < 20; ++round) {
        config.update([](const RuntimeConfigValues&) { return app::builtin_runtime_config(); });
        EXPECT_EQ(fetch(), "");
    }
    // The last fetch stays in place, so every reader meets the new state soon.
    for (int wait = 0; wait < 200 && seen_new == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // All are told to stop before the first is joined, and clear() joins them, so the counters are
    // final when they are checked.
    for (auto& reader : readers)
        reader.request_stop();
    readers.clear();
    EXPECT_EQ(torn, 0);
    // Without this, readers that never met the fetched values would pass the check for torn ones.
    EXPECT_GT(seen_new, 0);
}

class UpdateRoutes : public Sandbox {};

TEST_F(UpdateRoutes, AnswerFromTheProcessConfiguration) {
    const app::LocalService::Options options = sandboxed_options(sandbox_dir());
    RunningService running(options);
    auto client = running.client();
    ApiAnswer check = api_get(client, "/api/update-check");
    EXPECT_EQ(check.status, 200);
    EXPECT_EQ(
        check.body.dump(),
        R"({"current_version":"1.2.16","latest_version":"1.2.16","update_available":false,"download_url":"https://fotowell.app"})");
    ApiAnswer info = api_get(client, "/api/app-info");
    EXPECT_EQ(info.status, 200);
    EXPECT_EQ(
        info.body.dump(),
        R"({"version":"1.2.16","latest_version":"1.2.16","update_available":false,"download_url":"https://fotowell.app","platform":"windows","installer_url":"","installer_sha256":""})");
    EXPECT_EQ(api_post(client, "/api/app-info").status, 405);
}

class ServiceDocIds : public Sandbox {};

TEST_F(ServiceDocIds, DownloadJobsSendTheProcessConfigurationsDocumentIds) {
    FakeInstagram instagram;
    app::LocalService::Options options = sandboxed_options(sandbox_dir());
    options.runtime.host_map = instagram.hosts.map();
    options.runtime.pause_disabled = true;
    RunningService running(options);
    auto client = running.client();
    ASSERT_EQ(api_post(client, "/api/download", R"({"target": "ann"})").status, 200);
    // The download runs on after the POST has been answered, so the job list is polled until the
    // one job is completed.
    ASSERT_TRUE(eventually([&] {
        const Json jobs = api_get(client, "/api/jobs").body;
        return jobs.size() == 1 && jobs[0]["status"] == "completed";
    })) << api_get(client, "/api/jobs").body.dump();
    std::vector<std::string> record_docs;
    for (const auto& query : instagram.service.requests_to("/graphql/query"))
        if (PROFILE_RECORD_DOCS.count(query.field("doc_id").value_or("")))
            record_docs.push_back(*query.field("doc_id"));
    // The comparison below builds its expected list from the size of this one, so an empty list
    // would pass it; this line rules that out.
    EXPECT_FALSE(record_docs.empty());
    EXPECT_EQ(record_docs, std::vector<std::string>(record_docs.size(), "27937681195819736"));
}

}  // namespace
}  // namespace fotowell::testing
