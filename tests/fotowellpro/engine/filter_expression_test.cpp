/*
 * Parses filter texts and judges posts and story items with them, in three stages that fail
 * differently. Parsing checks the grammar and the field names for one kind of subject and throws
 * FilterSyntaxError. Judging reads the values of a real item and throws FilterEvaluationError when
 * they cannot be compared, searched or reached. Handing a filter the wrong kind of subject throws
 * InvalidArgumentException. Most tests are tables run against one post built from a fixed record,
 * so an expected result has to be worked out from the numbers in that record.
 */
#include "fotowellpro/engine/filter_expression.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../scoped_time_zone.hpp"
#include "../structures/model_fixture.hpp"
#include "fotowellpro/structures/post.hpp"
#include "fotowellpro/structures/story_item.hpp"

namespace fotowell::testing {

using namespace ::fotowellpro;
namespace {

class FilterExpressionTest : public ModelTest {
  protected:
    FilterExpressionTest() { log_in(); }

    // Taken 2024-01-01 22:30 UTC, which is already 2 January in the zone
    // nine hours east that the tests run in.
    Post post() {
        // The tables below depend on these values: 120 likes, 4 comments, two hashtags, a null
        // title, an empty sponsor list and no view count. Changing one means going through the
        // rows that use it.
        return Post(context, parse_json(R"({"shortcode": "Cx1", "id": "3172",
            "date": 1704148200, "__typename": "GraphImage", "is_video": false,
            "caption": "Sunset at the pier #Beach #sunset @ann", "title": null,
            "display_url": "https://cdn.example/a.jpg",
            "edge_media_preview_like": {"count": 120}, "edge_media_to_comment": {"count": 4},
            "edge_media_to_tagged_user": {"edges": [{"node": {"user": {"username": "bo"}}}]},
            "edge_media_to_sponsor_user": {"edges": []},
            "location": {"id": "7", "name": "Pier 39", "slug": "pier-39",
                         "has_public_page": true, "lat": 37.8, "lng": -122.4},
            "owner": {"id": "5", "username": "Alice", "edge_followed_by": {"count": 900}}})"));
    }

    // POSIX zone texts count hours west of UTC as positive, so -9 lies nine hours east. The post's
    // 22:30 UTC becomes 07:30 on 2 January, between the two bounds that the date_local row sets.
    ScopedTimeZone zone{"XST-9"};
};

TEST_F(FilterExpressionTest, JudgesAPostByItsPatternFields) {
    // The precedence rows are chosen so that a wrong grouping changes the answer. "false and false
    // or true" is true as (false and false) or true, but would be false as false and (false or
    // true). "true or true and false" is true as true or (true and false), but false when grouped
    // from the left. The guard rows would throw instead of answering if their right side were
    // evaluated, because an absent view count cannot be ordered.
    const struct {
        const char* filter;
        bool expected;
    } cases[] = {
        {"likes > 100", true},
        {"likes >= 121", false},
        {"likes == 120 and comments <= 4", true},
        {"likes != 120", false},
        {"likes < 120.5 and -1 < likes", true},
        {"mediaid == 3172", true},
        {"is_video", false},
        {"not is_video", true},
        {"is_video == false", true},
        // Hashtags are lower-cased; texts compare exactly.
        {"'sunset' in caption_hashtags", true},
        {"'Beach' in caption_hashtags", false},
        {"'beach' not in caption_hashtags", false},
        {"'pier' in caption", true},
        {"'Pier' in caption", false},
        {"caption_hashtags[0] == 'beach'", true},
        {"owner_username == 'alice' and profile == \"alice\"", true},
        {"'a\\'b\\u00e9' == \"a'b\u00e9\"", true},
        // An absent value is false and equals null only.
        {"title", false},
        {"title == null", true},
        {"title == 'x'", false},
        {"caption != null", true},
        {"tagged_users", true},
        {"sponsor_users", false},
        // Dotted chains reach into the values the fields give.
        {"location.name == 'Pier 39' and location.lat > 37.5", true},
        {"owner_profile.followers >= 900", true},
        {"date_utc.year == 2024 and date_utc.day == 1", true},
        // A bare date or time is read in the zone of the field it meets.
        {"date_utc < 2024-01-02", true},
        {"date < 2024-01-02", true},
        {"date_local >= 2024-01-02", true},
        {"date_local < 2024-01-02T07:31 and date_local > 2024-01-02T07:29:59", true},
        {"date_utc == 2024-01-01T22:30", true},
        {"date_utc > 2024-01-01T22:30:00", false},
        // not binds tighter than and, and tighter than or; comparisons tightest.
        {"false and false or true", true},
        {"true or true and false", true},
        {"not likes > 200", true},
        {"not (false or true)", false},
        {"not not is_video", false},
        // and/or stop as soon as the answer is known, so a guard protects the rest.
        {"video_view_count != null and video_view_count > 10", false},
        {"not is_video or video_view_count > 10", true},
    };
    const Post subject = post();
    for (const auto& test : cases) {
        // Caught inside the loop, so a filter that throws is reported with its text and the
        // remaining rows still run.
        try {
            const FilterExpression filter =
                FilterExpression::parse(test.filter, FilterSubject::Post);
            EXPECT_EQ(filter.matches(subject), test.expected) << test.filter;
        } catch (const std::exception& error) {
            ADD_FAILURE() << test.filter << ": " << error.what();
        }
    }
    // Every row was answered from the record alone, including the chains into the location and the
    // owner's profile. A filter that caused a request here would cost one for each post it judges.
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(FilterExpressionTest, RefusesMalformedFiltersAndUnknownFieldsWhenParsed) {
    // A thousand open brackets, far more than the parser accepts. The refusal at column 101 means
    // a hundred are taken and the next one is not, which bounds the nesting however long the text
    // is.
    const std::string deep(1000, '(');
    // The texts are owned strings because some rows are put together at run time, such as the
    // number with 400 zeros, and a plain pointer would outlive the temporary it points into.
    // Columns count from one: in "likes = 3" the sign is the seventh character. In the row with
    // accented letters the last letter is the 17th character but would be the 19th counted in
    // bytes.
    const struct {
        std::string filter;
        std::string message;
    } cases[] = {
        {"", "Empty filter at the end of the filter \"\""},
        {"  ", "Empty filter"},
        {"likes >", "Expected a value at the end of the filter \"likes >\""},
        {"lieks > 3",
         "Unknown field \"lieks\" at column 1 of the filter \"lieks > 3\"; the fields "
         "of a post are shortcode, mediaid,"},
        // Fields of story items, and the tokens only file names know, are not post fields.
        {"expiring_utc > 2024-01-01", "Unknown field \"expiring_utc\""},
        {"filename == 'x'", "Unknown field \"filename\""},
        {"likes = 3", "Unexpected \"=\"; compare with == at column 7"},
        {"likes > 1 && is_video", "write and, or, not at column 11"},
        {"(likes > 3 or is_video", "Unclosed \"(\" at column 1"},
        {"likes > 3)", "Unmatched \")\" at column 10"},
        {"likes is_video", "Unexpected \"is_video\" at column 7"},
        {"1 < likes < 3", "Comparisons cannot be chained"},
        {"and likes", "Expected a value, found \"and\" at column 1"},
        {"caption == 'abc", "Unterminated text at column 12"},
        {"caption == 'a\\q'", "Unknown escape"},
        {"caption == '\\u12'", "\\u needs four hex digits"},
        {"date_utc > 2024-02-30", "No such date or time at column 12"},
        {"date_utc > 2023-02-29T00:00", "No such date or time"},
        {"date_utc > 2024-01-31T24:00", "No such date or time"},
        {"date_utc > 2024-1-3", "Malformed date"},
        {"date_utc > 2024-01-31T12", "Malformed time"},
        {"date_utc > 2024-01-31Z", "Malformed date"},
        {"likes > 99999999999999999999", "Number out of range"},
        {"likes > 1" + std::string(400, '0') + ".5", "Number out of range at column 9"},
        {"likes > 1.5.2", "Malformed number"},
        {"likes > 12abc", "Malformed number"},
        {"owner_profile. == 1", "Expected a name after \".\""},
        {"caption_hashtags[x]", "Expected an index of digits or a quoted key"},
        {"caption_hashtags[0", "Expected \"]\""},
        // Columns count characters, not bytes.
        {"caption == '\u00e9\u00e9' \u00fc", "Unexpected character \"\u00fc\" at column 17"},
        {deep + "true", "Nested too deeply at column 101"},
    };
    for (const auto& test : cases) {
        try {
            // Nothing is judged here, so each mistake has to surface from the text alone, before a
            // download has begun.
            FilterExpression::parse(test.filter, FilterSubject::Post);
            ADD_FAILURE() << test.filter << " was accepted";
        } catch (const FilterSyntaxError& error) {
            // Looks for a part of the message, which lets a row leave out the column or the long
            // list of fields where they are not its point.
            EXPECT_NE(std::string(error.what()).find(test.message), std::string::npos)
                << test.filter << ": " << error.what();
            // A usage error of the engine's kind, for callers that word it.
            EXPECT_STREQ(error.type_name(), "FilterSyntaxError");
        }
    }
}

// All these filters are well formed and name real fields. They fail only once the post supplies
// values, because the kind of a value, the length of a list or the attributes of an object are not
// known earlier. The post has two hashtags, for instance, so index 9 is out of range.
TEST_F(FilterExpressionTest, FailsAsAnEngineErrorWhenItCannotJudgeAPost) {
    const struct {
        const char* filter;
        const char* message;
    } cases[] = {
        {"caption == 3", "Cannot compare \"caption\" (a text) and \"3\" (an integer)"},
        {"is_video < true", "Cannot order \"is_video\" (a boolean) and \"true\" (a boolean)"},
        {"date_utc > 'x'", "Cannot order \"date_utc\" (a date-time) and \"'x'\" (a text)"},
        {"video_view_count > 10",
         "\"video_view_count\" (an absent value) has no value to order by"},
        {"'x' in title", "\"title\" (an absent value) has no value to look in"},
        {"likes in caption", "Only a text can be looked for in a text, not \"likes\" (an integer)"},
        {"'x' in likes", "Cannot look in \"likes\" (an integer)"},
        {"location.nope == 1",
         "There is no attribute \"nope\" of this object in \"location.nope\""},
        {"caption_hashtags[9] == 'x'", "Index [9] is out of range of a list"},
        {"date_utc < date_local", "Cannot compare a time with a zone and one without"},
    };
    const Post subject = post();
    for (const auto& test : cases) {
        // Parsed outside the try block, so that a filter refused as text cannot pass for one that
        // failed while judging.
        const FilterExpression filter = FilterExpression::parse(test.filter, FilterSubject::Post);
        try {
            filter.matches(subject);
            ADD_FAILURE() << test.filter << " judged the post";
        } catch (const FotowellProException& error) {
            // Caught by the base class, as a caller handling engine errors would do, so the exact
            // kind has to be checked by name.
            EXPECT_STREQ(error.type_name(), "FilterEvaluationError") << test.filter;
            EXPECT_NE(std::string(error.what()).find(test.message), std::string::npos)
                << test.filter << ": " << error.what();
        }
    }
}

TEST_F(FilterExpressionTest, JudgesStoryItemsByTheirOwnFields) {
    // The item expires 86400 seconds after it was taken, at 22:30 UTC on 2 January. That is
    // exactly the bound in the filter below, so the filter passes only if >= includes equality.
    const StoryItem item(context,
                         Json{{"id", "77"},
                              {"__typename", "GraphStoryImage"},
                              {"is_video", false},
                              {"taken_at_timestamp", 1704148200},
                              {"expiring_at_timestamp", 1704234600}},
                         Profile(context, Json{{"id", 12}, {"username", "alice"}}));
    // Held in a std::function as the download loops hold their filters.
    const std::function<bool(const StoryItem&)> wanted =
        [filter = FilterExpression::parse(
             "expiring_utc >= 2024-01-02T22:30 and owner_id == 12 and not is_video",
             FilterSubject::StoryItem)](const StoryItem& story_item) {
            return filter.matches(story_item);
        };
    EXPECT_TRUE(wanted(item));
    // Both halves have to be false here. The record holds the id as the text "77", yet mediaid
    // compares as a number.
    EXPECT_FALSE(FilterExpression::parse("mediaid != 77 or is_video", FilterSubject::StoryItem)
                     .matches(item));
    EXPECT_THROW(FilterExpression::parse("likes > 1", FilterSubject::StoryItem), FilterSyntaxError);
    // A filter judges only the subject it was written for.
    EXPECT_THROW(FilterExpression::parse("is_video", FilterSubject::Post).matches(item),
                 InvalidArgumentException);
    // is_video is a field of both kinds, so the text parses for either. The mismatch can be seen
    // only when matches() gets the item.
    EXPECT_THROW(FilterExpression::parse("is_video", FilterSubject::StoryItem).matches(post()),
                 InvalidArgumentException);
}

}  // namespace
}  // namespace fotowell::testing
