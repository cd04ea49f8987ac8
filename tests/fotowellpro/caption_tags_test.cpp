/*
 * Compares the hashtag and mention extractors with Python's re module, which runs two patterns
 * over the same captions, and then pins a few results in readable form. One Python run prints two
 * lines per caption, hashtags before mentions, and the comparison relies on that order.
 */
#include "fotowellpro/caption_tags.hpp"

#include "support/python_oracle.hpp"

#include <gtest/gtest.h>

namespace fotowellpro {
namespace {

using fotowell::testing::hex_items;
using fotowell::testing::python_bytes_list;

TEST(CaptionTagsTest, HashtagsAndMentionsMatchPythonOnLowerCasedText) {
    // One character over each limit: 150 for a hashtag and 30 for a mention, which is a first
    // character, up to 28 more and a last one.
    const std::string long_tag(151, 'x');
    const std::string long_name(31, 'n');
    const std::vector<std::string> captions{
        "Sunset #Beach #caf\u00e9 #\u65e5\u672c\u8a9e #a_b1 #x-y ##z #\u0663\u0664 #\u01c5a",
        "#" + long_tag + " end",
        "#\u0130stanbul #\u03a3\u039f\u03a6\u039f\u03a3",
        "@Al.ice hi @bob..x a@c _@d\n@e (@f.) @ @" + long_name + " @" + long_name.substr(1),
        "@first@second mail@example.com x_@y \u00e9@z @a.b.c. @.dot",
        "line\n@start\t@tab",
        "@Bj\u00f6rn and @\u00e9mile",
        "",
    };
    const auto expected = fotowell::testing::run_python_lines(
        std::string(fotowell::testing::PY_ITEMS) + "import re\n" +
        "hashtag = re.compile(r'(?:#)((?:\\w){1,150})')\n"
        "mention = "
        "re.compile(r'(?:^|[^\\w\\n]|_)(?:@)(\\w(?:(?:\\w|(?:\\.(?!\\.))){0,28}(?:\\w))?)',"
        " re.ASCII)\n"
        "for case in " +
        python_bytes_list(captions) +
        ":\n"
        "    text = case.decode().lower()\n"
        "    print(items(hashtag.findall(text)))\n"
        "    print(items(mention.findall(text)))\n");
    // Guards the indexing below when the script prints fewer lines than expected.
    ASSERT_EQ(expected.size(), 2 * captions.size());
    for (size_t i = 0; i < captions.size(); ++i) {
        SCOPED_TRACE(captions[i]);
        EXPECT_EQ(hex_items(extract_hashtags(captions[i])), expected[2 * i]);
        EXPECT_EQ(hex_items(extract_mentions(captions[i])), expected[2 * i + 1]);
    }
}

TEST(CaptionTagsTest, ExamplesReadAsExpected) {
    EXPECT_EQ(extract_hashtags("Hello #World and #Caf\u00e9!"),
              (std::vector<std::string>{"world", "caf\u00e9"}));
    // Two dots in a row end a name, so "@bob..c" gives "bob".
    EXPECT_EQ(extract_mentions("Hi @Alice.B and @bob..c"),
              (std::vector<std::string>{"alice.b", "bob"}));
    EXPECT_TRUE(extract_hashtags(std::nullopt).empty());
    EXPECT_TRUE(extract_mentions(std::nullopt).empty());
}

}  // namespace
}  // namespace fotowellpro
