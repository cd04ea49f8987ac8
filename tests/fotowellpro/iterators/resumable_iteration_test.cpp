/*
 * Runs listing walks through resumable_iteration() and checks when a walk's position is saved,
 * picked up again or thrown away. The file's path contains the iterator's magic(), so a second
 * iterator built from the same query finds what an interrupted one left behind. The callback given
 * last learns whether the walk resumes and at which index, and then draws the items itself. An
 * exception leaving it gets the position saved, while a completed walk has its file deleted.
 */
#include "fotowellpro/iterators/resumable_iteration.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/structures/model_loaders.hpp"
#include "fotowellpro/structures/structure_files.hpp"
#include "fotowellpro/xz.hpp"
#include "iterator_fixtures.hpp"
#include "support/fake_service.hpp"
#include "support/sandbox.hpp"

namespace fotowellpro {
namespace {

namespace fs = std::filesystem;
using fotowell::testing::Answer;
using fotowell::testing::connection_page;
using fotowell::testing::extract_media;
using fotowell::testing::FakeHostMap;
using fotowell::testing::FakeService;
using fotowell::testing::graphql_answer;
using fotowell::testing::RecordedRequest;
using fotowell::testing::TestContext;
using fotowell::testing::TestItem;
using fotowell::testing::wrap_node;

// A file that cannot be opened yields an empty string, not an error.
std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Not derived from std::exception, as a console interrupt would not be.
struct Interrupt {};

// The members depend on each other in their order of declaration: hosts is built from service, and
// test takes its transport from hosts.
class ResumableIterationTest : public fotowell::testing::Sandbox {
  protected:
    FakeService service;
    FakeHostMap hosts{service};
    TestContext test{fotowell::testing::quick_options(hosts.transport())};
    FotowellProContext& context = test.context;

    void SetUp() override {
        Sandbox::SetUp();
        // Three pages of three nodes: n1..n9.
        service.on("GET", "/graphql/query", [](const RecordedRequest& request) {
            std::string after =
                parse_json(request.param("variables").value_or("{}")).value("after", "");
            if (after.empty())
                return Answer::json(graphql_answer(connection_page(1, 3, true, "c1")));
            if (after == "c1")
                return Answer::json(graphql_answer(connection_page(4, 6, true, "c2")));
            // Any cursor other than "c1" gets the last page, which has no successor, so a walk
            // with an unexpected cursor still ends.
            return Answer::json(graphql_answer(connection_page(7, 9, false)));
        });
    }

    // No first page is passed in, so each call sends one request at construction. The fixed
    // arguments give all these iterators the same magic() as long as the user stays the same, and
    // so the same resume file.
    NodeIterator<TestItem> fresh_iterator() {
        return NodeIterator<TestItem>(context, "qh", extract_media, wrap_node, {{"id", "1"}});
    }

    std::string resume_path(const std::string& magic) const {
        return (sandbox_dir() / "target" / ("resume-" + magic + ".json.xz")).string();
    }

    // Runs the walk with the program's file functions; handle is called for
    // each item.
    void run(NodeIterator<TestItem>& iterator, const std::function<void(const TestItem&)>& handle,
             bool check_bbd = true, bool enabled = true, ResumeLoad load = load_resume_file) {
        resumable_iteration(
            context, iterator, load, save_resume_file,
            [this](const std::string& magic) { return resume_path(magic); }, check_bbd, enabled,
            [&](bool is_resuming, std::int64_t start_index) {
                // Noted before the first item is drawn, so the entry is there even if handle
                // throws.
                blocks.emplace_back(is_resuming, start_index);
                while (auto item = iterator.next())
                    handle(*item);
            });
    }

    // A resume file for the fresh iterator, frozen after `handed_out` items.
    std::string write_resume_file(int handed_out, std::optional<double> best_before_offset = {}) {
        // Sends requests of its own for the pages it walks; they are cleared at the end so that
        // tests count only those of the walk under test.
        auto iterator = fresh_iterator();
        for (int i = 0; i < handed_out; ++i)
            iterator.next();
        // Freezing steps back by one item: after 4 items handed out the record holds index 3 and
        // begins with n4.
        FrozenNodeIterator frozen = iterator.freeze();
        // The offset is in seconds from now, and a negative one gives a record that has already
        // expired. Without it the date set by freeze() stays.
        if (best_before_offset) {
            double now =
                std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                    .count();
            frozen.best_before = now + *best_before_offset;
        }
        std::string path = resume_path(iterator.magic());
        // The directory has to exist before the record is written into it.
        fs::create_directories(fs::path(path).parent_path());
        save_resume_file(frozen, path);
        service.clear_requests();
        return path;
    }

    // One entry for each time the walk callback was entered, kept over all runs of a test. Tests
    // with several walks therefore look at the last one.
    std::vector<std::pair<bool, std::int64_t>> blocks;
};

TEST_F(ResumableIterationTest, AnInterruptedWalkResumesAndHandlesEveryItemOnce) {
    std::vector<std::string> completed;
    std::vector<std::string> started;
    auto first_run = fresh_iterator();
    const std::string path = resume_path(first_run.magic());
    EXPECT_THROW(run(first_run,
                     [&](const TestItem& item) {
                         started.push_back(item.id);
                         // Thrown after n5 was noted as started and before it counts as completed,
                         // like a download broken off halfway.
                         if (item.id == "n5")
                             throw AbortDownloadException("cancelled");
                         completed.push_back(item.id);
                     }),
                 AbortDownloadException);
    ASSERT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(test.logged, "\nSaved resume information to " + path + ".\n");
    EXPECT_EQ(blocks.back(), std::make_pair(false, std::int64_t{0}));

    test.logged.clear();
    service.clear_requests();
    auto second_run = fresh_iterator();
    run(second_run, [&](const TestItem& item) {
        started.push_back(item.id);
        completed.push_back(item.id);
    });
    // Five items had been handed out and the last one was not finished, so the second run starts
    // at index 4 and gets n5 again.
    EXPECT_EQ(blocks.back(), std::make_pair(true, std::int64_t{4}));
    EXPECT_EQ(completed,
              (std::vector<std::string>{"n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9"}));
    // The item under way at the interruption is the only one seen twice.
    EXPECT_EQ(started.size(), 10u);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(test.logged, "Resuming from " + path + ".\nIteration complete, deleted resume " +
                               "information file " + path + ".\n");
    // Construction fetched page one again; the walk went on from the saved
    // page's cursor.
    ASSERT_EQ(service.requests().size(), 2u);
    EXPECT_EQ(parse_json(*service.requests()[1].param("variables"))["after"], "c2");
    EXPECT_TRUE(test.errors.empty());
}

// The exceptions range from the program's own kinds over a standard error to a type outside
// std::exception, so saving must not depend on catching a common base.
TEST_F(ResumableIterationTest, EveryKindOfErrorSavesAndPassesThrough) {
    const std::vector<std::pair<const char*, std::function<void()>>> throwers = {
        {"abort", [] { throw AbortDownloadException("stop"); }},
        {"engine error", [] { throw ConnectionException("down"); }},
        {"other error", [] { throw std::runtime_error("bug"); }},
        {"interrupt", [] { throw Interrupt{}; }},
    };
    for (const auto& [name, thrower] : throwers) {
        SCOPED_TRACE(name);
        // Without this, the file of the previous case would be resumed from, and could also pass
        // for the one this case has to write.
        fs::remove_all(sandbox_dir() / "target");
        auto iterator = fresh_iterator();
        bool passed_through = false;
        try {
            const auto& throw_one = thrower;  // clang 14 captures no structured binding
            run(iterator, [&](const TestItem&) { throw_one(); });
        } catch (...) {
            passed_through = true;
        }
        EXPECT_TRUE(passed_through);
        auto loaded = load_structure_from_file(context, resume_path(iterator.magic()));
        auto* frozen = dynamic_cast<FrozenNodeIterator*>(loaded.get());
        // The cast gives null for a structure of any other kind, and the next line would then
        // dereference it, so the test has to stop here.
        ASSERT_NE(frozen, nullptr);
        // The walk broke off at its first item, so the saved page begins with n1.
        EXPECT_EQ(frozen->remaining_data->at("edges")[0]["node"]["id"], "n1");
    }
}

TEST_F(ResumableIterationTest, AResumeFileThatCannotBeWrittenLeavesTheWalksErrorAlone) {
    auto iterator = fresh_iterator();
    // Stands in for the real save function and fails with an exception type different from the
    // walk's, so the two cannot be confused below.
    auto failing_save = [](const FrozenNodeIterator&, const std::string&) {
        throw std::filesystem::filesystem_error(
            "cannot write", std::make_error_code(std::errc::no_space_on_device));
    };
    auto walk = [&] {
        resumable_iteration(
            context, iterator, load_resume_file, failing_save,
            [this](const std::string& magic) { return resume_path(magic); }, true, true,
            [](bool, std::int64_t) { throw ConnectionException("disk full while writing a.jpg"); });
    };
    // The inner handler checks the message and throws again, because EXPECT_THROW only checks the
    // type and needs the exception to leave the statement.
    EXPECT_THROW(
        try { walk(); } catch (const ConnectionException& error) {
            EXPECT_STREQ(error.what(), "disk full while writing a.jpg");
            throw;
        },
        ConnectionException);
    ASSERT_EQ(test.errors.size(), 1u);
    // Only the beginning is compared, since the text of a filesystem_error differs between
    // standard libraries.
    EXPECT_TRUE(test.errors[0].starts_with("Warning: Could not save resume information to " +
                                           resume_path(iterator.magic())))
        << test.errors[0];
}

TEST_F(ResumableIterationTest, DisabledOrUnfreezableWalksTouchNoFile) {
    // A usable file is in place, so a disabled walk that looked at it would resume at the second
    // item and handle fewer than nine.
    const std::string path = write_resume_file(2);
    const auto written = fs::last_write_time(path);

    auto iterator = fresh_iterator();
    int handled = 0;
    run(
        iterator, [&](const TestItem&) { ++handled; }, true, false);
    EXPECT_EQ(handled, 9);
    EXPECT_TRUE(fs::exists(path));
    // The unchanged time shows that the completed walk neither deleted the file nor wrote it
    // again.
    EXPECT_EQ(fs::last_write_time(path), written);

    auto failing = fresh_iterator();
    fs::remove(path);
    // The old file was removed first, so a file found afterwards could only come from this
    // interrupted walk.
    EXPECT_THROW(
        run(
            failing, [](const TestItem&) { throw AbortDownloadException("stop"); }, true, false),
        AbortDownloadException);
    EXPECT_FALSE(fs::exists(sandbox_dir() / "target" / fs::path(path).filename()));

    // A plain vector cannot be frozen. Although resuming is enabled here, the callback is simply
    // run as a fresh start and no path is worked out.
    std::vector<int> plain = {1, 2};
    bool path_asked = false;
    resumable_iteration(
        context, plain, load_resume_file, save_resume_file,
        [&](const std::string&) {
            path_asked = true;
            return path;
        },
        true, true,
        [&](bool is_resuming, std::int64_t start) { blocks.emplace_back(is_resuming, start); });
    EXPECT_FALSE(path_asked);
    // One entry for each of the three walks, the interrupted one included, each started from the
    // beginning.
    EXPECT_EQ(blocks,
              (std::vector<std::pair<bool, std::int64_t>>{{false, 0}, {false, 0}, {false, 0}}));
    EXPECT_TRUE(test.logged.empty());
}

TEST_F(ResumableIterationTest, BestBeforeIsJudgedUnlessTurnedOff) {
    // One second in the past is enough for the record to count as expired.
    const std::string path = write_resume_file(4, -1.0);
    auto expired = fresh_iterator();
    std::vector<std::string> seen;
    run(expired, [&](const TestItem& item) { seen.push_back(item.id); });
    EXPECT_EQ(blocks.back(), std::make_pair(false, std::int64_t{0}));
    EXPECT_EQ(seen.front(), "n1");
    EXPECT_EQ(test.errors, std::vector<std::string>{"Warning: Not resuming from " + path +
                                                    ": \"Best before\" date exceeded."});
    // The warning goes to the context's error log as well as to the error output.
    EXPECT_EQ(context.error_log, test.errors);
    // A refused file is removed once the walk completes.
    EXPECT_FALSE(fs::exists(path));

    // Written again because the walk before has deleted the file.
    write_resume_file(4, -1.0);
    auto unchecked = fresh_iterator();
    seen.clear();
    // With the check turned off the expired record is used: four items were handed out, so the
    // walk resumes at index 3 and repeats n4.
    run(
        unchecked, [&](const TestItem& item) { seen.push_back(item.id); }, false);
    EXPECT_EQ(blocks.back(), std::make_pair(true, std::int64_t{3}));
    EXPECT_EQ(seen.front(), "n4");

    // A date a minute ahead passes the check that is turned on here.
    write_resume_file(4, +60.0);
    auto valid = fresh_iterator();
    run(valid, [](const TestItem&) {});
    EXPECT_EQ(blocks.back(), std::make_pair(true, std::int64_t{3}));
}

// A structure of another kind than a frozen iterator.
struct OtherStructure : JsonExportable {
    std::string node_type() const override { return "Post"; }
    Json export_node() const override { return {{"shortcode", "B"}}; }
};

TEST_F(ResumableIterationTest, UnusableFilesAreReportedAndTheWalkStartsAfresh) {
    // The function spoil damages the file on disk, and null leaves it as written. Only part of the
    // warning is given as reason, and load is replaced just where the loader itself is to return
    // something else.
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> spoil;
        std::string reason;
        ResumeLoad load = load_resume_file;
    };
    // Unpacks the file, edits the record and packs it again. The result is still valid xz and
    // JSON, so the refusal has to come from the content of the record.
    auto rewrite_node = [](const std::function<void(Json&)>& change) {
        return [change](const std::string& path) {
            Json document = parse_json(xz_decompress(read_bytes(path)));
            change(document["node"]);
            std::ofstream(path, std::ios::binary) << xz_compress(to_json_compact(document));
        };
    };
    const Case cases[] = {
        {"another kind", nullptr, "Invalid type.",
         [](FotowellProContext&, const std::string&) -> std::unique_ptr<JsonExportable> {
             return std::make_unique<OtherStructure>();
         }},
        {"another user", rewrite_node([](Json& node) { node["context_username"] = "bob"; }),
         "Mismatching resume information."},
        {"no remaining data", rewrite_node([](Json& node) { node["remaining_data"] = nullptr; }),
         "\"remaining_data\" missing."},
        {"truncated",
         [](const std::string& path) { fs::resize_file(path, fs::file_size(path) / 2); },
         "xz decompression: "},
        {"not json",
         [](const std::string& path) {
             std::ofstream(path, std::ios::binary) << xz_compress("{\"node\"");
         },
         "Expecting"},
        {"incomplete record", rewrite_node([](Json& node) { node.erase("doc_id"); }),
         "Malformed FrozenNodeIterator structure: missing member \"doc_id\""},
        // Read as a record of its own, it would be fetched before being refused.
        {"a post's record",
         [](const std::string& path) {
             std::ofstream(path, std::ios::binary) << xz_compress(R"({"shortcode": "CxYz_]-12"})");
         },
         "Invalid type."},
    };
    register_model_structure_loaders();
    std::optional<std::size_t> walk_requests;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test.errors.clear();
        // A resumed walk would start at index 3 and handle only n4 to n9, so index 0 and nine
        // items below prove a fresh start.
        const std::string path = write_resume_file(4);
        if (c.spoil)
            c.spoil(path);
        auto iterator = fresh_iterator();
        std::vector<std::string> seen;
        run(
            iterator, [&](const TestItem& item) { seen.push_back(item.id); }, true, true, c.load);
        EXPECT_EQ(blocks.back(), std::make_pair(false, std::int64_t{0}));
        EXPECT_EQ(seen.size(), 9u);
        ASSERT_EQ(test.errors.size(), 1u);
        const std::string prefix = "Warning: Not resuming from " + path + ": ";
        EXPECT_EQ(test.errors[0].substr(0, prefix.size()), prefix);
        // The search begins behind the prefix, so the reason cannot be found by chance in the
        // path.
        EXPECT_NE(test.errors[0].find(c.reason, prefix.size()), std::string::npos)
            << test.errors[0];
        // The refused file is gone after the completed walk, so the same warning does not return
        // at the next run.
        EXPECT_FALSE(fs::exists(path));
        // A refused file costs no request: every case makes the fresh walk's.
        const std::size_t made = service.requests().size();
        // The first case sets the measure: its loader sends nothing, which leaves the three page
        // queries, one at construction and one each for "c1" and "c2".
        if (!walk_requests)
            walk_requests = made;
        EXPECT_EQ(made, *walk_requests);
    }
}

}  // namespace
}  // namespace fotowellpro
