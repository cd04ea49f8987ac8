/*
 * Checks how a profile name is resolved when an id stored earlier can show that the name no longer
 * means the same account. A scripted GraphQL handler answers from a map of ids to names, so a test
 * renames an account by assigning that map between two calls. The id is kept either in an id file
 * among the downloads or in a stamps store, and both are followed through a rename. Each later
 * call relies on what the earlier one left in the sandbox, so the order of steps within a test
 * matters.
 */
#include "fotowellpro/engine/profile_identity.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "download_test_fixture.hpp"
#include "fotowellpro/exceptions.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::Answer;
using fotowell::testing::DownloadTest;
using fotowell::testing::RecordedRequest;

namespace fs = std::filesystem;

constexpr const char* SEARCH_QUERY = "26347858941511777";
constexpr const char* METADATA_QUERY = "25980296051578533";

// A service on which each profile is found by its name and by its id.
class ProfileIdentityTest : public DownloadTest {
  protected:
    // The handler reads the maps at each request, not when it is registered, so a test can fill or
    // change them after SetUp has run.
    void SetUp() override {
        DownloadTest::SetUp();
        auto graphql = [this](const RecordedRequest& request) {
            if (request.field("doc_id") == SEARCH_QUERY) {
                Json users = Json::array();
                const Json variables = parse_json(request.field("variables").value_or("{}"));
                // Names match exactly, case included. An unsearchable name gives an empty user
                // list with status ok, while the lookup by id below still finds it.
                for (const auto& [id, name] : profiles)
                    if (variables.value("query", "") == name && !unsearchable.count(name))
                        users.push_back(Json{{"pk", std::to_string(id)}, {"username", name}});
                return Answer::json(Json{
                    {"data", {{"xdt_api__v1__fbsearch__non_profiled_serp", {{"users", users}}}}},
                    {"status", "ok"}}.dump());
            }
            // The profile's metadata by "id", or the lookup by "user_id".
            const bool metadata = request.field("doc_id") == METADATA_QUERY;
            const Json variables =
                parse_json((metadata ? request.field("variables") : request.param("variables"))
                               .value_or("{}"));
            // The two lookups name their key differently. A request without one falls back to id
            // 0, which no test gives to a profile.
            const auto found =
                profiles.find(std::stoll(variables.value(metadata ? "id" : "user_id", "0")));
            // Stays null for an unknown id, so the answer is still well formed and reads as "no
            // such user" instead of a failed request.
            Json user = nullptr;
            if (found != profiles.end() && metadata)
                user = Json{{"pk", found->first}, {"username", found->second}};
            else if (found != profiles.end())
                user =
                    Json{{"reel",
                          {{"owner",
                            {{"id", std::to_string(found->first)}, {"username", found->second}}}}}};
            return Answer::json(Json{{"data", {{"user", user}}}, {"status", "ok"}}.dump());
        };
        service.on("POST", "/graphql/query", graphql);
        service.on("GET", "/graphql/query", graphql);
    }
    // The id is the key, so a rename is the same key with another name: {5, "alice"} becomes {5,
    // "alice2"}.
    std::map<std::int64_t, std::string> profiles;
    // Found by id only.
    std::set<std::string> unsearchable;
};

TEST_F(ProfileIdentityTest, AProfileSeenFirstHasItsIdStored) {
    profiles = {{5, "alice"}};
    EXPECT_EQ(check_profile_id(engine(), "alice").userid(), 5);
    EXPECT_EQ(read(in_target("id")), "5\n");
    EXPECT_EQ(output->logged, "Stored ID 5 for profile alice.\n");
    // The capital letter is deliberate: the id stored for alice must be found whatever the case of
    // the name asked for.
    EXPECT_EQ(load_profile_id(engine(), "Alice"), 5);

    // A second look finds the stored id matching and leaves all as it is.
    clear_log();
    EXPECT_EQ(check_profile_id(engine(), "alice").username(), "alice");
    EXPECT_EQ(output->logged, "");
    EXPECT_TRUE(output->errors.empty());

    // Text that is no number counts as no stored id, just like the file that bob never had;
    // neither case throws.
    write(in_target("id"), "five\n");
    EXPECT_EQ(load_profile_id(engine(), "alice"), std::nullopt);
    EXPECT_EQ(load_profile_id(engine(), "bob"), std::nullopt);
}

// A profile that changed its name is found by its stored id, and what was
// kept under the old name moves to the new one.
TEST_F(ProfileIdentityTest, ARenamedProfileIsFollowedByItsId) {
    // The paths are relative to the sandbox. A pattern with a placeholder puts the name in the
    // folder, so the folder changes; the plain "all" puts it in front of the file name, so
    // alice_id becomes alice2_id.
    struct Case {
        const char* dirname;
        bool with_store;
        const char* old_path;
        const char* new_path;
    } cases[] = {
        {"{target}", false, "alice/id", "alice2/id"},
        {"{profile}/posts", false, "alice/posts/id", "alice2/posts/id"},
        {"all", false, "all/alice_id", "all/alice2_id"},
    };
    for (const Case& test : cases) {
        fs::remove_all(sandbox_dir());
        fs::create_directories(sandbox_dir());
        settings.dirname_pattern = (sandbox_dir() / test.dirname).string();
        rebuild_engine();
        profiles = {{5, "alice"}};
        check_profile_id(engine(), "alice");

        // The old name now belongs to somebody else, so the search for alice succeeds but returns
        // id 6. The stored 5 disagrees and wins, which leads to alice2.
        profiles = {{5, "alice2"}, {6, "alice"}};
        clear_log();
        const Profile found = check_profile_id(engine(), "alice");
        EXPECT_EQ(found.username(), "alice2") << test.dirname;
        EXPECT_EQ(output->logged, "Profile alice does not match the stored unique ID 5.\n");
        EXPECT_EQ(output->errors.back(), "Profile alice has changed its name to alice2.");
        EXPECT_FALSE(fs::exists(sandbox_dir() / test.old_path)) << test.dirname;
        EXPECT_EQ(read(sandbox_dir() / test.new_path), "5\n") << test.dirname;
    }
}

TEST_F(ProfileIdentityTest, WithAStoreItsSectionMovesInstead) {
    LatestStamps stamps(sandbox_dir() / "stamps.ini");
    stamps.save_profile_id("alice", 5);
    stamps.set_profile_pic("alice", "p.jpg");
    // Nobody is called alice any more, so the search itself comes back empty. That is why the log
    // speaks of trying the unique ID and not of a mismatch as in the test above.
    profiles = {{5, "alice2"}};
    EXPECT_EQ(check_profile_id(engine(), "alice", &stamps).username(), "alice2");
    EXPECT_EQ(output->logged, "Trying to find profile alice using its unique ID 5.\n");
    // The whole section is renamed, so the picture entry survives along with the id.
    EXPECT_EQ(read(sandbox_dir() / "stamps.ini"),
              "[alice2]\nprofile-id = 5\nprofile-pic = p.jpg\n\n");
    EXPECT_FALSE(fs::exists(sandbox_dir() / "alice"));

    // Found by id under the same name: kept, with a warning.
    stamps.save_profile_id("bob", 8);
    profiles = {{8, "bob"}};
    unsearchable = {"bob"};
    EXPECT_EQ(check_profile_id(engine(), "bob", &stamps).username(), "bob");
    // Only the last error is compared, because the rename above shares the same captured output.
    EXPECT_EQ(output->errors.back(),
              "Warning: Profile bob could not be retrieved by its name, but by its ID.");

    // Neither by name nor by a stored id.
    try {
        check_profile_id(engine(), "carol", &stamps);
        ADD_FAILURE() << "carol was found";
    } catch (const ProfileNotExistsException& error) {
        EXPECT_STREQ(error.what(), "Profile carol does not exist.");
    }
}

}  // namespace
}  // namespace fotowellpro
