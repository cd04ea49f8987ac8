/*
 * Checks that shortcodes and numeric media ids convert into each other over the full unsigned
 * 64-bit range, and that text which is no shortcode is refused with a message quoting it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/structures/post.hpp"

namespace fotowellpro {
namespace {

TEST(Shortcode, ConvertsBothWaysAtTheEdgesOfTheRange) {
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // A shortcode is a base 64 number with A as digit 0, so abc is 26*4096 + 27*64 + 28 = 108252.
    // P and ten underscores give 15*64^10 + 64^10 - 1, the largest value.
    struct Case {
        const char* shortcode;
        std::uint64_t mediaid;
    } cases[] = {{"", 0},
                 {"B", 1},
                 {"BA", 64},
                 {"abc", 108252},
                 {"_-", 4094},
                 {"P__________", max},
                 {"CpT4ltVS2W-", 3050030254560863678ull}};
    for (const auto& c : cases) {
        EXPECT_EQ(Post::shortcode_to_mediaid(c.shortcode), c.mediaid) << c.shortcode;
        EXPECT_EQ(Post::mediaid_to_shortcode(c.mediaid), c.shortcode) << c.mediaid;
    }
    // Leading zero digits do not survive the round trip.
    EXPECT_EQ(Post::mediaid_to_shortcode(Post::shortcode_to_mediaid("AB")), "B");
    // Eleven characters are still accepted, even with leading zero digits.
    EXPECT_EQ(Post::shortcode_to_mediaid("AAAAAAAAAAB"), 1u);
}

TEST(Shortcode, RefusesWhatIsNoShortcodeWithTheShortcodeInTheMessage) {
    // Twelve characters; a letter outside the alphabet; eleven digits beyond 64 bits.
    for (const char* shortcode : {"BAAAAAAAAAAA", "ab+c", "Q__________"}) {
        try {
            Post::shortcode_to_mediaid(shortcode);
            ADD_FAILURE() << shortcode;
        } catch (const InvalidArgumentException& error) {
            EXPECT_EQ(error.what(), "Wrong shortcode \"" + std::string(shortcode) +
                                        "\", unable to convert to mediaid.");
        }
    }
}

}  // namespace
}  // namespace fotowellpro
