/*
 * Checks how a typed target is sorted into profile, hashtag or unsupported, and pins the message
 * for unsupported ones. A table pairs each input with a kind, written as text, and a value; the
 * loop turns the text into the enum and compares whole TargetClassification objects. PrintTo makes
 * a failed comparison show both parts in readable form.
 */
#include "app/target_classification.hpp"

#include <gtest/gtest.h>

namespace fotowell::app {

// Beside the type, so that GoogleTest finds it.
void PrintTo(const TargetClassification& result, std::ostream* out) {
    *out << "(" << to_text(result.kind) << ", " << result.value << ")";
}

}  // namespace fotowell::app

namespace fotowell::testing {
namespace {

using namespace app;

struct Case {
    // An absent input is kept apart from an empty one, though both are expected to be unsupported.
    std::optional<std::string> input;
    std::string kind;
    std::string value;
};

// Plain names are trimmed, lose their leading "@" signs and end at the first "/" or "?", so
// "natgeo?x=1/y" gives "natgeo"; an inner space stays. A typed "#" is removed just once: "##cats"
// keeps "#cats". Path words such as "explore" and "REEL" match in any case, while the resulting
// name keeps its own case.
TEST(TargetClassificationTest, ClassifiesEveryKindOfInput) {
    // Path and query values differ in decoding: "caf%C3%A9" stays encoded in a tag page's path,
    // but "%23cats" in a query becomes "#cats" and then "cats". A query loses all its leading "#"
    // signs and ends at the first space, so "+%23%23+cats+dogs" gives "cats". An empty q is passed
    // over in favour of query, or of the path if there is none. A q holding only "#" signs, on the
    // explore page, ends as unsupported.
    const std::vector<Case> cases{
        // Nothing to read.
        {std::nullopt, "unsupported", ""},
        {"", "unsupported", ""},
        {" \t\n\u3000", "unsupported", ""},
        // User names.
        {"natgeo", "profile", "natgeo"},
        {"@natgeo", "profile", "natgeo"},
        {"@@natgeo", "profile", "natgeo"},
        {"  natgeo\n", "profile", "natgeo"},
        {"natgeo/tagged?x=1", "profile", "natgeo"},
        {"natgeo?x=1/y", "profile", "natgeo"},
        {"NatGeo", "profile", "NatGeo"},
        {"nat geo", "profile", "nat geo"},
        // Tags typed with "#".
        {"#cats", "hashtag", "cats"},
        {"# cats dogs", "hashtag", "cats"},
        {"#", "unsupported", ""},
        {"##cats", "hashtag", "#cats"},
        {"#Caf\u00e9", "hashtag", "Caf\u00e9"},
        // Addresses of profiles, also without a scheme.
        {"instagram.com/natgeo/", "profile", "natgeo"},
        {"www.INSTAGRAM.com/natgeo", "profile", "natgeo"},
        {"https://www.instagram.com/natgeo/", "profile", "natgeo"},
        {"https://www.instagram.com/@natgeo", "profile", "natgeo"},
        {"https://www.instagram.com/NatGeo/tagged/", "profile", "NatGeo"},
        {"HTTPS://WWW.INSTAGRAM.COM/NatGeo/", "profile", "NatGeo"},
        {"https://example.com/someone/", "profile", "someone"},
        {"http://example.com/someone", "profile", "someone"},
        // Single posts, reels, TV videos, stories and share links, at any depth.
        {"https://www.instagram.com/p/Cabc123/", "unsupported", ""},
        {"https://www.instagram.com/reel/Cabc123/", "unsupported", ""},
        {"https://www.instagram.com/reels/Cabc123/", "unsupported", ""},
        {"https://www.instagram.com/tv/Cabc123/", "unsupported", ""},
        {"https://www.instagram.com/stories/natgeo/123/", "unsupported", ""},
        {"https://www.instagram.com/stories/highlights/178/", "unsupported", ""},
        {"https://www.instagram.com/s/aGlnaGxpZ2h0/", "unsupported", ""},
        {"https://www.instagram.com/natgeo/p/abc", "unsupported", ""},
        {"instagram.com/natgeo/REEL/abc", "unsupported", ""},
        {"https://www.instagram.com/p/abc/?q=cats", "unsupported", ""},
        // Tag pages.
        {"https://www.instagram.com/explore/tags/Cats/", "hashtag", "Cats"},
        {"https://www.instagram.com/explore/tags/caf%C3%A9/", "hashtag", "caf%C3%A9"},
        {"https://www.instagram.com/Explore/TAGS/cats", "hashtag", "cats"},
        {"https://www.instagram.com/tags/x/explore/", "hashtag", "x"},
        {"https://www.instagram.com/explore/tags/", "unsupported", ""},
        {"https://www.instagram.com/explore/", "unsupported", ""},
        {"https://www.instagram.com/explore/locations/1/", "unsupported", ""},
        // Search queries win over every path rule.
        {"https://www.instagram.com/explore/search/keyword/?q=%23cats", "hashtag", "cats"},
        {"https://www.instagram.com/natgeo/?query=cats%20dogs", "hashtag", "cats"},
        {"https://www.instagram.com/?q=+%23%23+cats+dogs", "hashtag", "cats"},
        {"https://www.instagram.com/?q=&query=dogs", "hashtag", "dogs"},
        {"https://www.instagram.com/?q=a&q=b", "hashtag", "a"},
        {"https://www.instagram.com/explore/?q=%23%23", "unsupported", ""},
        {"https://www.instagram.com/natgeo/?q=", "profile", "natgeo"},
        // Nothing after the host.
        {"instagram.com", "unsupported", ""},
        {"https://www.instagram.com/", "unsupported", ""},
        {"https://www.instagram.com//", "unsupported", ""},
        // Addresses the parser refuses give no path and no query.
        {"https://[www.instagram.com/natgeo", "unsupported", ""},
        // A name that is nothing but "@" is still a profile, with an empty name.
        {"@", "profile", ""},
        {"@@/x", "profile", ""},
        {"?x=1", "profile", ""},
        {"https://www.instagram.com/@/", "profile", ""},
    };
    for (const Case& c : cases) {
        // Every row fails at the same source line, so the trace names the input; "<absent>" tells
        // a missing input from an empty one.
        SCOPED_TRACE(c.input.value_or("<absent>"));
        // The kind text must be one that parse_target_kind accepts, since its value is taken
        // unchecked.
        EXPECT_EQ(classify_target(c.input),
                  (TargetClassification{parse_target_kind(c.kind).value(), c.value}));
    }
}

TEST(TargetClassificationTest, UnsupportedMessageSendsUsersToTheWebsite) {
    // The adjacent literals join into one string, so the spaces at their ends count.
    EXPECT_EQ(UNSUPPORTED_MESSAGE,
              "This app downloads full profiles and hashtags only. To download a single post, "
              "reel, story, highlight or IGTV video, use our website: https://fotowell.app");
}

}  // namespace
}  // namespace fotowell::testing
