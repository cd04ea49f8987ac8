/*
 * Checks how raw settings become the resolved ones an engine works with. The constructor parses
 * the slide range, fills in defaults, derives the title pattern from the directory pattern and
 * passes client settings on to the context. Bad values therefore fail while the engine is being
 * built. Most tests are tables whose rows stand for one rule or edge case each, with the tested
 * value as the trace.
 */
#include <gtest/gtest.h>

#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "fotowellpro/format/pattern_parser.hpp"

namespace fotowellpro {
namespace {

// Slides count from 1 in the setting and from 0 in the range, whose end is inclusive: "2-4"
// becomes 1 to 3. An end of -1 stands for the last slide, so an absent or empty setting covers
// everything with 0 to -1. "0-last" comes out as -1 to -1, the same as "last".
TEST(SlideRangeTest, AcceptedValues) {
    struct Case {
        std::optional<std::string> slide;
        int start;
        int end;
    };
    for (const Case& c : std::vector<Case>{{std::nullopt, 0, -1},
                                           {"", 0, -1},
                                           {"3", 2, 2},
                                           {"last", -1, -1},
                                           {"2-4", 1, 3},
                                           {"2-last", 1, -1},
                                           {"0-last", -1, -1}}) {
        SCOPED_TRACE(c.slide.value_or("(absent)"));
        SlideRange range = parse_slide(c.slide);
        EXPECT_EQ(range.start, c.start);
        EXPECT_EQ(range.end, c.end);
    }
}

TEST(SlideRangeTest, RefusedValuesNameTheProblem) {
    const std::string not_positive = "--slide parameter must be greater than 0.";
    const std::string invalid = "Invalid data for --slide parameter.";
    struct Case {
        std::string slide;
        // Some refusals are checked only for a message that is not empty, so their wording may
        // change freely.
        std::string message;  // empty: any invalid-argument message
    };
    // A range has to rise: "3-3" is refused although "3" alone is accepted. The last value is all
    // digits but too large for a 32-bit int, and must end in the same exception type as the
    // others.
    for (const Case& c : std::vector<Case>{{"0", not_positive},
                                           {"-0", ""},
                                           {"4-2", invalid},
                                           {"3-3", invalid},
                                           {"0-2", invalid},
                                           {"1-2-3", invalid},
                                           {"last-3", ""},
                                           {"x", ""},
                                           {"-3", ""},
                                           {"2-", ""},
                                           {"99999999999", ""}}) {
        SCOPED_TRACE(c.slide);
        try {
            parse_slide(c.slide);
            // Reached only if parse_slide() returned normally. It records the failure without
            // leaving the loop, so the remaining rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const InvalidArgumentException& error) {
            if (!c.message.empty())
                EXPECT_EQ(error.what(), c.message);
            else
                EXPECT_NE(std::string(error.what()), "");
        }
    }
}

TEST(SlideRangeTest, EngineKeepsTheRangeAndRefusesABadSlide) {
    FotowellProSettings settings;
    settings.slide = "2-4";
    FotowellPro engine(settings);
    EXPECT_EQ(engine.settings().slide_start, 1);
    EXPECT_EQ(engine.settings().slide_end, 3);

    settings.slide = "0";
    // The braces matter: with parentheses this statement would declare a default-built engine
    // named settings, and nothing would throw.
    EXPECT_THROW(FotowellPro{settings}, InvalidArgumentException);
}

// The prefix "{target}_" is added when the directory pattern does not already separate targets. A
// target or profile field does, also with an attribute or a format such as "{target!s:>10}". A
// longer name like "{targets}", the indexed "{profile[0]}" and the escaped "{{target}}" do not
// count. An absent or empty directory pattern acts like the default "{target}". A given title is
// used as it is, even an empty one, and then the broken "{" is not parsed.
TEST(TitlePatternTest, DerivedFromTheDirectoryPattern) {
    struct Case {
        std::optional<std::string> dirname;
        std::optional<std::string> title;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{
             {std::nullopt, std::nullopt, "{date_utc}_UTC_{typename}"},
             {"", std::nullopt, "{date_utc}_UTC_{typename}"},
             {"downloads/{profile.username}", std::nullopt, "{date_utc}_UTC_{typename}"},
             {"{target!s:>10}", std::nullopt, "{date_utc}_UTC_{typename}"},
             {"downloads", std::nullopt, "{target}_{date_utc}_UTC_{typename}"},
             {"{targets}/{profile[0]}", std::nullopt, "{target}_{date_utc}_UTC_{typename}"},
             {"{{target}}", std::nullopt, "{target}_{date_utc}_UTC_{typename}"},
             {"{target}", "", ""},
             {"{", "{owner}", "{owner}"},
         }) {
        SCOPED_TRACE(c.dirname.value_or("(absent)"));
        FotowellProSettings settings;
        settings.dirname_pattern = c.dirname;
        settings.title_pattern = c.title;
        EXPECT_EQ(FotowellPro(settings).settings().title_pattern, c.expected);
    }
}

// No title is given here, so the directory pattern has to be parsed to derive one, and the missing
// brace surfaces in the constructor.
TEST(TitlePatternTest, MalformedDirectoryPatternFailsOnlyWhenDerived) {
    FotowellProSettings settings;
    settings.dirname_pattern = "{target";
    EXPECT_THROW(FotowellPro{settings}, PatternError);
}

// An empty directory or file name pattern falls back to its default, since either is needed to
// form a path. An empty caption pattern is kept, because there it differs from the default
// "{caption}".
TEST(EngineSettingsTest, DefaultsAndEmptyPatterns) {
    FotowellPro engine;
    const ResolvedSettings& defaults = engine.settings();
    EXPECT_EQ(defaults.dirname_pattern, "{target}");
    EXPECT_EQ(defaults.filename_pattern, "{date_utc}_UTC");
    EXPECT_EQ(defaults.post_metadata_txt_pattern, "{caption}");
    EXPECT_EQ(defaults.storyitem_metadata_txt_pattern, "");
    EXPECT_EQ(defaults.resume_prefix, "iterator");
    EXPECT_TRUE(defaults.download_pictures && defaults.download_videos &&
                defaults.download_video_thumbnails && defaults.save_metadata &&
                defaults.compress_json && defaults.check_resume_bbd &&
                defaults.download_pictures_txt && defaults.download_videos_txt);
    EXPECT_FALSE(defaults.download_geotags || defaults.download_comments ||
                 defaults.sanitize_paths || defaults.post_subfolders);
    EXPECT_FALSE(engine.context().is_logged_in());

    FotowellProSettings settings;
    settings.dirname_pattern = "";
    settings.filename_pattern = "";
    settings.post_metadata_txt_pattern = "";
    FotowellPro empty(settings);
    EXPECT_EQ(empty.settings().dirname_pattern, "{target}");
    EXPECT_EQ(empty.settings().filename_pattern, "{date_utc}_UTC");
    EXPECT_EQ(empty.settings().post_metadata_txt_pattern, "");
}

// These values are read from the context, not from engine.settings().
TEST(EngineSettingsTest, ClientSettingsGoToTheContext) {
    FotowellProSettings settings;
    settings.sleep = false;
    settings.quiet = true;
    settings.user_agent = "agent/1";
    settings.max_connection_attempts = 5;
    settings.request_timeout = 12.5;
    settings.fatal_status_codes = std::vector<int>{400, 429};
    settings.iphone_support = false;
    bool factory_called = false;
    // The factory receives the context of the engine being built. The flag is checked with no
    // request made, so the constructor itself must call the factory.
    settings.rate_controller = [&](FotowellProContext& context) {
        factory_called = true;
        return std::make_unique<RateController>(context);
    };
    FotowellPro engine(settings);
    const FotowellProContext& context = engine.context();
    EXPECT_FALSE(context.sleep);
    EXPECT_TRUE(context.quiet);
    EXPECT_EQ(context.user_agent, "agent/1");
    EXPECT_EQ(context.max_connection_attempts, 5);
    EXPECT_EQ(context.request_timeout, 12.5);
    EXPECT_EQ(context.fatal_status_codes, (std::vector<int>{400, 429}));
    EXPECT_FALSE(context.iphone_support);
    EXPECT_TRUE(factory_called);
}

}  // namespace
}  // namespace fotowellpro
