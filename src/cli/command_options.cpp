/*
 * Parses the command line, checks it and prints its help, all from the table in option_table.
 * parse_command_line walks the words from left to right, finds each option's row and lets the
 * row's apply function write into CommandOptions; check_combination then judges the finished
 * result. print_help and describe_options read the same rows, so a new option needs one row and no
 * change to the parser.
 */
#include "cli/command_options.hpp"

#include <functional>
#include <iomanip>
#include <string_view>

namespace fotowell::cli {
namespace {

// A required value comes after "=" or as the next word. An optional one is taken only after "=",
// because the next word could just as well be a target.
enum class Value { none, required, optional };

// One row of the table. The name includes its dashes, and the placeholder stands for the value in
// the help and in the message about a missing one.
struct OptionSpec {
    const char* name;
    Value value;
    const char* placeholder;
    const char* help;
    // Gets the value, or nullopt when an optional one was left out.
    std::function<void(CommandOptions&, const std::optional<std::string>&)> apply;
};

// Accepts the text only if the conversion used all of it: "12x" stops after 2 of 3 characters and
// is refused. Text without a number and numbers too large for long long make stoll throw, which
// ends in the same message through used = 0.
std::int64_t positive_number(const std::string& option, const std::string& text) {
    std::size_t used = 0;
    long long number = 0;
    try {
        number = std::stoll(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || number < 1)
        throw UsageError(option + " needs a whole number of 1 or more, not \"" + text + "\"");
    return number;
}

// Stores a fixed value and ignores the argument. The field may be a nested one such as
// engine.quiet.
#define FLAG(field, value) [](CommandOptions& o, const auto&) { o.field = value; }
// Dereferences the value unchecked, so it belongs only in rows with Value::required, for which the
// parser always passes one.
#define TEXT(field) [](CommandOptions& o, const auto& v) { o.field = *v; }

// Built once, on the first call, and never changed, so pointers to its rows stay valid. The order
// of the rows is the order of the help.
const std::vector<OptionSpec>& option_table() {
    static const std::vector<OptionSpec> table = {
        // What to fetch.
        {"--no-posts", Value::none, "", "leave out the profiles' own posts", FLAG(posts, false)},
        {"--no-profile-pic", Value::none, "", "leave out profile and hashtag pictures",
         FLAG(profile_pic, false)},
        {"--profile-pic-only", Value::none, "", "only the profile pictures",
         FLAG(profile_pic_only, true)},
        {"--stories", Value::none, "", "also the profiles' stories (login)", FLAG(stories, true)},
        {"--highlights", Value::none, "", "also the profiles' highlights (login)",
         FLAG(highlights, true)},
        {"--tagged", Value::none, "", "also the posts the profiles are tagged in",
         FLAG(tagged, true)},
        {"--reels", Value::none, "", "also the profiles' reels", FLAG(reels, true)},
        {"--igtv", Value::none, "", "also the profiles' IGTV videos", FLAG(igtv, true)},
        {"--max-count", Value::required, "N", "at most N posts of each target",
         [](CommandOptions& o, const auto& v) {
             o.max_count = positive_number("--max-count", *v);
         }},
        {"--parallel-downloads", Value::required, "N",
         "media files transferred at once, 1 to 16 (default 4)",
         [](CommandOptions& o, const auto& v) {
             // The upper bound is checked on the 64-bit number, before it is narrowed to int.
             const std::int64_t count = positive_number("--parallel-downloads", *v);
             if (count > 16)
                 throw UsageError("--parallel-downloads takes at most 16, not \"" + *v + "\"");
             o.engine.parallel_downloads = static_cast<int>(count);
         }},
        {"--fast-update", Value::none, "", "stop at the first post already on disk",
         FLAG(fast_update, true)},
        {"--latest-stamps", Value::optional, "FILE",
         "fetch only what is newer than the last run (default file in the config folder)",
         [](CommandOptions& o, const auto& v) {
             // Left out, the value becomes an empty path, which still counts as set: run_command
             // then picks the default file. "--latest-stamps=" has the same effect.
             o.latest_stamps = v ? std::filesystem::path(*v) : std::filesystem::path();
         }},
        // What to write.
        {"--no-pictures", Value::none, "", "no pictures of posts",
         FLAG(engine.download_pictures, false)},
        {"--no-videos", Value::none, "", "no videos", FLAG(engine.download_videos, false)},
        {"--no-video-thumbnails", Value::none, "", "no thumbnails of videos",
         FLAG(engine.download_video_thumbnails, false)},
        {"--no-captions", Value::none, "", "no caption text files",
         [](CommandOptions& o, const auto&) {
             // Posts and story items have separate caption patterns, so both are emptied.
             o.engine.post_metadata_txt_pattern = "";
             o.engine.storyitem_metadata_txt_pattern = "";
         }},
        {"--geotags", Value::none, "", "location files for posts that have one",
         FLAG(engine.download_geotags, true)},
        {"--comments", Value::none, "", "comments files", FLAG(engine.download_comments, true)},
        {"--no-metadata-json", Value::none, "", "no metadata files",
         FLAG(engine.save_metadata, false)},
        {"--no-compress-json", Value::none, "", "metadata and resume files as plain .json",
         FLAG(engine.compress_json, false)},
        {"--slide", Value::required, "RANGE",
         "only these items of a carousel: 3, last, 2-4, 2-last", TEXT(engine.slide)},
        {"--dirname-pattern", Value::required, "P", "folder of each target (default {target})",
         TEXT(engine.dirname_pattern)},
        {"--filename-pattern", Value::required, "P", "file names of posts (default {date_utc}_UTC)",
         TEXT(engine.filename_pattern)},
        {"--title-pattern", Value::required, "P", "file names of profile pictures and covers",
         TEXT(engine.title_pattern)},
        {"--no-resume", Value::none, "", "neither read nor write resume files",
         [](CommandOptions& o, const auto&) { o.engine.resume_prefix.reset(); }},
        {"--resume-prefix", Value::required, "P", "name resume files with P (default iterator)",
         TEXT(engine.resume_prefix)},
        // Filters (docs/filters.md).
        {"--post-filter", Value::required, "EXPR", "download only posts for which EXPR holds",
         TEXT(post_filter)},
        {"--storyitem-filter", Value::required, "EXPR",
         "download only story items for which EXPR holds", TEXT(storyitem_filter)},
        // Session.
        {"--login", Value::required, "NAME",
         "use the stored session of NAME, or log in and store one", TEXT(login)},
        {"--password-stdin", Value::none, "",
         "read the password (and a two-factor code) from standard input",
         FLAG(password_stdin, true)},
        {"--sessionfile", Value::required, "PATH", "session file other than the default one",
         TEXT(sessionfile)},
        // Output.
        {"--quiet", Value::none, "", "no progress on standard output, no questions",
         FLAG(engine.quiet, true)},
        {"--help", Value::none, "", "show this help", FLAG(help, true)},
        {"--version", Value::none, "", "show the version", FLAG(version, true)},
    };
    return table;
}

#undef FLAG
#undef TEXT

// Only the full name matches; abbreviations are unknown options. Returns null when no row fits.
const OptionSpec* find_option(std::string_view name) {
    for (const OptionSpec& spec : option_table())
        if (name == spec.name)
            return &spec;
    return nullptr;
}

// Runs after the last argument, so the order of options on the command line does not matter here.
void check_combination(const CommandOptions& options) {
    // Help and version must work without a target, so they skip all checks.
    if (options.help || options.version)
        return;
    if (options.targets.empty())
        throw UsageError("no target given");
    if (options.password_stdin && !options.login)
        throw UsageError("--password-stdin needs --login NAME");
    if (options.sessionfile && !options.login)
        throw UsageError("--sessionfile needs --login NAME");
    // profile_pic is true by default, so false here means that --no-profile-pic was given.
    if (options.profile_pic_only && !options.profile_pic)
        throw UsageError("--profile-pic-only and --no-profile-pic exclude each other");
    // The name becomes part of the session file's name.
    if (options.login && (options.login->empty() || options.login->find_first_of(std::string(
                                                        "/\\\0", 3)) != std::string::npos))
        throw UsageError("--login needs a user name without \"/\" or \"\\\"");
}

}  // namespace

// Later options overwrite earlier ones that set the same field, while targets add up in the order
// given.
CommandOptions parse_command_line(const std::vector<std::string>& arguments) {
    CommandOptions options;
    bool only_targets = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        // A single dash does not start an option: "-x" is a target. After a bare "--", words that
        // begin with two dashes are targets as well.
        if (only_targets || !word.starts_with("--")) {
            options.targets.push_back(word);
            continue;
        }
        // Has to be caught before the table lookup, which would report it as an unknown option.
        if (word == "--") {
            only_targets = true;
            continue;
        }
        // Splits at the first "=" only, so "--post-filter=a=b" has the value "a=b". Without "="
        // the position is npos and substr returns the whole word.
        const std::size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        const OptionSpec* spec = find_option(name);
        if (!spec)
            throw UsageError("unknown option " + name);
        // Stays empty for flags and for an optional value that was left out.
        std::optional<std::string> value;
        if (equals != std::string::npos) {
            if (spec->value == Value::none)
                throw UsageError(name + " takes no value");
            // "--slide=" therefore passes an empty text, which is not the same as no value.
            value = word.substr(equals + 1);
        } else if (spec->value == Value::required) {
            if (i + 1 >= arguments.size())
                throw UsageError(name + " needs a value: " + spec->placeholder);
            // Takes the next word even if it starts with "--", and moves the index on so that the
            // loop does not read it again as a target or option.
            value = arguments[++i];
        }
        // May throw UsageError for a malformed number, which goes straight to the caller.
        spec->apply(options, value);
    }
    check_combination(options);
    return options;
}

// Copies the table's texts into plain strings, so callers need not know the row type or its apply
// functions.
std::vector<OptionDescription> describe_options() {
    std::vector<OptionDescription> options;
    for (const OptionSpec& spec : option_table())
        options.push_back({spec.name, spec.value == Value::none ? "" : spec.placeholder,
                           spec.value == Value::optional, spec.help});
    return options;
}

void print_help(std::ostream& out) {
    out << "usage: fotowellpro [OPTIONS] TARGET...\n\n"
           "Saves Instagram profiles, hashtags, locations and posts to disk.\n"
           "TARGET: a user name, @name, a profile address, #tag or a tag address,\n"
           "%LOCATIONID, :feed, :saved, :stories (login), or a post address .../p/SHORTCODE/.\n\n";
    for (const OptionSpec& spec : option_table()) {
        // The left column shows how the value is attached: "--max-count N" for a required one,
        // "--latest-stamps[=FILE]" for an optional one.
        std::string left = spec.name;
        if (spec.value == Value::required)
            left += std::string(" ") + spec.placeholder;
        else if (spec.value == Value::optional)
            left += std::string("[=") + spec.placeholder + "]";
        // The width is a minimum: a longer left column would not be cut but would push its help
        // text to the right.
        out << "  " << std::left << std::setw(26) << left << " " << spec.help << "\n";
    }
    out << "\nExit status: 0 all done, 1 something failed (see the summary), 2 usage error,\n"
           "3 login failed, 130 interrupted (the next identical run resumes).\n";
}

}  // namespace fotowell::cli
