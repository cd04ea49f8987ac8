/*
 * Checks the short text that magic() derives from an iterator's query hash, variables, referer and
 * user name. One test builds the JSON array of these four values for each case, lets a Python
 * script hash it and compares the results. The other varies the inputs to see which of them change
 * the text. Both build their iterators on a ready first page without a successor.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fotowellpro/iterators/node_iterator.hpp"
#include "iterator_fixtures.hpp"
#include "support/python_oracle.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::connection_page;
using fotowell::testing::extract_media;
using fotowell::testing::TestContext;
using fotowell::testing::TestItem;
using fotowell::testing::wrap_node;

struct MagicCase {
    std::optional<std::string> query_hash;
    Json variables;
    std::optional<std::string> referer;
    std::optional<std::string> username;
};

std::string magic_of(const MagicCase& c, std::optional<std::string> doc_id = std::nullopt) {
    TestContext test;
    // The iterator takes no user name of its own; it reaches it through the context.
    test.context.username = c.username;
    NodeIterator<TestItem> iterator(test.context, c.query_hash, extract_media, wrap_node,
                                    c.variables, c.referer, connection_page(1, 1, false), nullptr,
                                    std::move(doc_id));
    return iterator.magic();
}

// Resume files of earlier runs are named by this text, so it is checked
// against an independent computation rather than against itself.
TEST(NodeIteratorMagic, MatchesBlake2bOfThePythonStyleJsonText) {
    // The cases cover absent values, characters that JSON must escape, text outside ASCII, a
    // fraction, a nested list and an integer above the signed 64-bit range.
    const std::vector<MagicCase> cases = {
        {"abc", {{"id", 1}}, std::nullopt, std::nullopt},
        {std::nullopt,
         {{"tag_name", "caf\u00e9 \U0001F600"}, {"n", -5}, {"f", 0.1}, {"l", {true, nullptr}}},
         "https://www.instagram.com/explore/tags/x/",
         "alice"},
        {"h\"\\/\n", {{"big", 12345678901234567890ull}}, "r", "bob"},
    };
    std::vector<std::string> inputs;
    for (const MagicCase& c : cases) {
        // An absent value is written as null, not left out, because its position tells which value
        // it is.
        Json array = Json::array();
        array.push_back(c.query_hash ? Json(*c.query_hash) : Json(nullptr));
        array.push_back(c.variables);
        array.push_back(c.referer ? Json(*c.referer) : Json(nullptr));
        array.push_back(c.username ? Json(*c.username) : Json(nullptr));
        inputs.push_back(to_json_compact(array));
    }
    // The compact text only carries the input: json.dumps writes it anew with its own spacing and
    // escapes before hashing.
    auto expected = fotowell::testing::run_python_each(R"(
import base64, hashlib, json
def oracle(data):
    text = json.dumps(json.loads(data))
    digest = hashlib.blake2b(text.encode(), digest_size=6).digest()
    return base64.urlsafe_b64encode(digest)
)",
                                                       inputs);
    ASSERT_EQ(expected.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string magic = magic_of(cases[i]);
        EXPECT_EQ(magic, expected[i]) << inputs[i];
        // Six digest bytes are 48 bits, which base64 writes as 8 characters without padding.
        EXPECT_EQ(magic.size(), 8u);
    }
    // The worked example, as text and as name.
    EXPECT_EQ(to_json_spaced(Json::array({"abc", {{"id", 1}}, nullptr, nullptr})),
              R"(["abc", {"id": 1}, null, null])");
}

TEST(NodeIteratorMagic, DependsOnEverythingButTheDocumentId) {
    const MagicCase base{"abc", {{"id", 1}}, "ref", "alice"};
    EXPECT_EQ(magic_of(base), magic_of(base));
    EXPECT_EQ(magic_of(base, "111"), magic_of(base, "222"));
    MagicCase other_user = base;
    other_user.username = "bob";
    MagicCase other_order = base;
    // Differs from base by a second variable, x.
    other_order.variables = {{"id", 1}, {"x", 2}};
    EXPECT_NE(magic_of(base), magic_of(other_user));
    EXPECT_NE(magic_of(base), magic_of(other_order));
}

}  // namespace
}  // namespace fotowellpro
