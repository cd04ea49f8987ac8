/*
 * Saving and loading of structure files is checked here byte for byte against Python's json and
 * lzma modules, and case by case for documents that must be refused. A structure supplies a type
 * name and a node, which are wrapped into one document, written as indented text or as xz
 * depending on the file name, and on loading handed to the loader for that type or for a
 * shortcode. Loaders are registered outside the context, so a test that replaces them has to put
 * them back. Files are written to the sandbox folder of each test.
 */
#include "fotowellpro/structures/structure_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fotowellpro/client/client_fakes.hpp"
#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/iterators/frozen_node_iterator.hpp"
#include "support/python_oracle.hpp"
#include "support/sandbox.hpp"

namespace fotowellpro {
namespace {

namespace fs = std::filesystem;
using fotowell::testing::TestContext;

// Binary mode keeps the bytes as they are on disk, which the comparison with Python needs. A file
// that cannot be opened reads as empty and so shows up as a mismatch.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A structure standing in for the model's kinds.
struct NodeStructure : JsonExportable {
    // Inside the initialisers the names mean the parameters, which are moved into the members of
    // the same name.
    NodeStructure(std::string type, Json node) : type(std::move(type)), node(std::move(node)) {}
    std::string node_type() const override { return type; }
    Json export_node() const override { return node; }
    std::string type;
    Json node;
};

// Filled with values that are easily damaged on the way: the largest unsigned 64-bit number, a
// fraction with microseconds, quotes, control characters, a character beyond the 16-bit range, and
// an empty object beside an empty list. The referer and the first node stay unset, so that the
// round trip also covers absent values.
FrozenNodeIterator sample_frozen() {
    FrozenNodeIterator frozen;
    frozen.query_hash = "qh";
    frozen.query_variables = {{"id", "123"}, {"first", 12}};
    frozen.context_username = "alice";
    frozen.total_index = 4;
    frozen.best_before = 1702000000.123456;
    frozen.remaining_data = Json{{"edges",
                                  {{{"node",
                                     {{"id", 18446744073709551615ull},
                                      {"caption", "Caf\u00e9 \U0001F600 \"quoted\"\\\n\t/"},
                                      {"ratio", 0.1}}}}}},
                                 {"page_info", {{"has_next_page", true}, {"end_cursor", "QVF"}}},
                                 {"empty", Json::object()},
                                 {"none", Json::array()}};
    frozen.doc_id = "777";
    return frozen;
}

class StructureFilesTest : public fotowell::testing::Sandbox {
  protected:
    TestContext test;
    FotowellProContext& context = test.context;
};

TEST_F(StructureFilesTest, BothEncodingsMatchPythonByteForByteAndAreChosenByName) {
    // The members are deliberately not in alphabetical order, since the plain layout sorts them
    // and the packed one keeps them as given. The value 1.0 must not shrink to 1.
    const NodeStructure post("Post", {{"shortcode", "B"},
                                      {"caption", "\u00e9t\u00e9 \U0001F31E #sun"},
                                      {"taken_at_timestamp", 1700000000},
                                      {"zeta", 1.0},
                                      {"alpha", nullptr}});
    const FrozenNodeIterator frozen = sample_frozen();
    const std::vector<const JsonExportable*> structures = {&post, &frozen};

    // Python gets the compact text and writes it out again in both layouts, so both sides start
    // from the same document.
    std::vector<std::string> documents;
    for (const JsonExportable* structure : structures)
        documents.push_back(to_json_compact(get_json_structure(*structure)));
    // Each answer: the pretty text, a NUL, then the xz bytes.
    auto expected = fotowell::testing::run_python_each(R"(
import json, lzma
def oracle(data):
    doc = json.loads(data)
    pretty = json.dumps(doc, indent=4, sort_keys=True).encode()
    compact = json.dumps(doc, separators=(',', ':')).encode()
    packed = lzma.compress(compact, format=lzma.FORMAT_XZ, check=lzma.CHECK_NONE, preset=6)
    return pretty + b'\0' + packed
)",
                                                       documents);
    ASSERT_EQ(expected.size(), structures.size());
    for (std::size_t i = 0; i < structures.size(); ++i) {
        SCOPED_TRACE(structures[i]->node_type());
        // The first NUL is the right place to split: Python escapes control characters in JSON
        // text, so none can occur in the pretty part, while the xz bytes may well contain more of
        // them.
        const std::size_t split = expected[i].find('\0');
        const std::string pretty = expected[i].substr(0, split);
        const std::string packed = expected[i].substr(split + 1);
        // Without an .xz ending the file gets the indented, sorted text, whether it is called
        // .json or .txt.
        for (const char* name : {"x.json", "x.txt"}) {
            save_structure_to_file(*structures[i], (sandbox_dir() / name).string());
            EXPECT_EQ(read_bytes(sandbox_dir() / name), pretty) << name;
        }
        // The ending .xz alone selects the compressed form. Even the compressed bytes must be
        // equal, so preset, check type and the compact separators all have to match Python's.
        for (const char* name : {"x.json.xz", "x.xz"}) {
            save_structure_to_file(*structures[i], (sandbox_dir() / name).string());
            EXPECT_EQ(read_bytes(sandbox_dir() / name), packed) << name;
        }
    }
    // The oracle works from our own compact text, so this literal checks the escapes
    // independently: a character beyond 16 bits is written as a surrogate pair in lower-case hex.
    save_structure_to_file(post, (sandbox_dir() / "x.json").string());
    EXPECT_NE(read_bytes(sandbox_dir() / "x.json")
                  .find(R"("caption": "\u00e9t\u00e9 \ud83c\udf1e #sun")"),
              std::string::npos);
    // Fixes the member order of the compact form, node before arvello and version before
    // node_type, which the packed files depend on.
    EXPECT_EQ(to_json_compact(get_json_structure(NodeStructure("Post", {{"shortcode", "B"}}))),
              R"({"node":{"shortcode":"B"},"arvello":{"version":"4.15.1","node_type":"Post"}})");
}

TEST_F(StructureFilesTest, AFrozenIteratorComesBackFromEitherEncoding) {
    const FrozenNodeIterator frozen = sample_frozen();
    for (const char* name : {"resume.json.xz", "resume.json"}) {
        SCOPED_TRACE(name);
        const std::string path = (sandbox_dir() / name).string();
        save_structure_to_file(frozen, path);
        save_structure_to_file(frozen, path);  // replaces, leaves no temporary file
        // Exactly one entry may be in the folder after two saves. The file is removed at the end
        // of each round so that the count also holds for the second name.
        EXPECT_EQ(std::distance(fs::directory_iterator(sandbox_dir()), fs::directory_iterator()),
                  1);
        auto loaded = load_structure_from_file(context, path);
        // The loader returns the base type. The cast proves that the node type led to the right
        // class, and the assertion stops the test before a null pointer is used.
        auto* back = dynamic_cast<FrozenNodeIterator*>(loaded.get());
        ASSERT_NE(back, nullptr);
        // The plain layout sorts members, so the order is compared apart.
        EXPECT_EQ(to_json_pretty_sorted(back->export_node()),
                  to_json_pretty_sorted(frozen.export_node()));
        // Compared exactly: the time must survive being written as decimal text and read back.
        EXPECT_EQ(back->best_before, 1702000000.123456);
        // Values that were unset before saving must come back unset, not as empty text or an empty
        // node.
        EXPECT_FALSE(back->query_referer);
        EXPECT_FALSE(back->first_node);
        fs::remove(path);
    }
    // The two ends of the exported node stand for its member order, which the sorted comparison
    // above cannot see.
    EXPECT_EQ(frozen.export_node().begin().key(), "query_hash");
    EXPECT_EQ((--frozen.export_node().end()).key(), "doc_id");
}

TEST_F(StructureFilesTest, FrozenIteratorNodesMustHaveExactlyTheirMembers) {
    // A node without first_node is still accepted and reads as unset, unlike the missing doc_id
    // below.
    Json node = sample_frozen().export_node();
    node.erase("first_node");
    auto loaded = load_structure(
        context, {{"node", node}, {"arvello", {{"node_type", "FrozenNodeIterator"}}}});
    auto* frozen = dynamic_cast<FrozenNodeIterator*>(loaded.get());
    ASSERT_NE(frozen, nullptr);
    EXPECT_FALSE(frozen->first_node);

    // Each entry damages one thing in an otherwise good node, so a failure points to a single
    // check. The last two reach into the saved page, whose structure is verified while loading and
    // not first when the iteration resumes.
    const std::vector<std::pair<const char*, std::function<void(Json&)>>> spoilers = {
        {"no doc_id", [](Json& n) { n.erase("doc_id"); }},
        {"unknown member", [](Json& n) { n["extra"] = 1; }},
        {"text index", [](Json& n) { n["total_index"] = "4"; }},
        {"list variables", [](Json& n) { n["query_variables"] = Json::array(); }},
        {"node not a mapping", [](Json& n) { n = Json::array(); }},
        {"page without edges", [](Json& n) { n["remaining_data"].erase("edges"); }},
        {"edge without node", [](Json& n) { n["remaining_data"]["edges"][0] = Json::object(); }},
    };
    for (const auto& [name, spoil] : spoilers) {
        SCOPED_TRACE(name);
        // Every round starts from a fresh export, or the damage of earlier rounds would add up.
        Json spoiled = sample_frozen().export_node();
        spoil(spoiled);
        Json document = {{"node", spoiled},
                         {"arvello", {{"version", "1"}, {"node_type", "FrozenNodeIterator"}}}};
        // Not InvalidArgumentException: that one means a sound record that does not apply.
        EXPECT_THROW(load_structure(context, document), MalformedStructureError);
    }
}

// Puts the earlier loaders back after a test has replaced them.
struct LoaderScope {
    // Each setter returns the loader it replaces, so one call both installs the new loader and
    // yields the one to restore.
    LoaderScope(StructureLoader post, ShortcodeLoader shortcode)
        : previous_post(set_structure_loader("Post", std::move(post))),
          previous_shortcode(set_shortcode_loader(std::move(shortcode))) {}
    // Restoring in the destructor also covers a test that leaves early. The test's loaders refer
    // to its local variables and must not stay registered after it ends.
    ~LoaderScope() {
        set_structure_loader("Post", previous_post);
        set_shortcode_loader(previous_shortcode);
    }
    StructureLoader previous_post;
    ShortcodeLoader previous_shortcode;
};

TEST_F(StructureFilesTest, DocumentsAreDispatchedByNodeTypeThenShortcode) {
    // Declared before the scope, so it is destroyed after the loaders that write to it have been
    // taken out.
    std::vector<std::string> calls;
    LoaderScope scope(
        [&](FotowellProContext& given, const Json& node) -> std::unique_ptr<JsonExportable> {
            // The loader must receive the caller's context itself, not a copy.
            EXPECT_EQ(&given, &context);
            calls.push_back("node " + to_json_compact(node));
            return std::make_unique<NodeStructure>("Post", node);
        },
        [&](FotowellProContext&, const std::string& shortcode) -> std::unique_ptr<JsonExportable> {
            calls.push_back("shortcode " + shortcode);
            return std::make_unique<NodeStructure>("Post", Json{{"shortcode", shortcode}});
        });

    auto post = load_structure(context, {{"node", {{"shortcode", "A"}}},
                                         {"arvello", {{"version", "0"}, {"node_type", "Post"}}}});
    EXPECT_EQ(post->node_type(), "Post");
    load_structure(context, {{"shortcode", "B"}});
    // Here a node is present but arvello names no type, so the shortcode decides and the node is
    // not used.
    load_structure(context,
                   {{"node", {{"x", 1}}}, {"arvello", {{"version", "0"}}}, {"shortcode", "C"}});
    EXPECT_EQ(calls, (std::vector<std::string>{R"(node {"shortcode":"A"})", "shortcode B",
                                               "shortcode C"}));

    // The first document names a type and also has a shortcode: a type that cannot be loaded is
    // refused, and the shortcode does not step in for it. The others have neither a node type nor
    // a shortcode, or are not a mapping at all.
    const Json refused[] = {
        {{"node", {{"id", 1}}}, {"arvello", {{"node_type", "Highlight"}}}, {"shortcode", "B"}},
        {{"node", {{"id", 1}}}},
        Json::object(),
        Json::array({1, 2}),
    };
    for (const Json& document : refused) {
        SCOPED_TRACE(to_json_compact(document));
        try {
            load_structure(context, document);
            ADD_FAILURE() << "loaded";
        } catch (const InvalidArgumentException& error) {
            EXPECT_STREQ(error.what(), "Passed json structure is not an Arvello JSON");
        }
    }
    // Still the three calls from above, so no loader was tried for a refused document.
    EXPECT_EQ(calls.size(), 3u);
}

TEST_F(StructureFilesTest, MissingFilesAndFoldersAreErrors) {
    // The error code is checked too, because other file errors have the same exception type.
    try {
        load_structure_from_file(context, (sandbox_dir() / "none.json.xz").string());
        ADD_FAILURE() << "loaded";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
    EXPECT_THROW(
        save_structure_to_file(sample_frozen(), (sandbox_dir() / "sub" / "x.json").string()),
        fs::filesystem_error);
    // Saving does not create the missing folder on its way to failing.
    EXPECT_FALSE(fs::exists(sandbox_dir() / "sub"));
}

}  // namespace
}  // namespace fotowellpro
