/*
 * Turns the caller's optional settings into the complete set the engine works with, and rejects
 * bad values on the way. resolve_settings fills in the directory pattern first, because the title
 * pattern is derived from it, then parses the slide range and range-checks the parallel settings.
 * Slide text is split at dashes and each number converted from the user's one-based count to
 * zero-based indexes. Nothing is kept between calls, and a bad value ends in an exception rather
 * than a partial result.
 */
#include "fotowellpro/engine/engine_settings.hpp"

#include <charconv>
#include <limits>
#include <utility>

#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/format/pattern_parser.hpp"
#include "fotowellpro/text.hpp"

namespace fotowellpro {

namespace {

constexpr const char* kSlideNotPositive = "--slide parameter must be greater than 0.";
constexpr const char* kSlideInvalid = "Invalid data for --slide parameter.";

// A decimal integer with optional surrounding white space and sign.
long long slide_number(std::string_view part) {
    std::string_view text = strip_space(part);
    // from_chars does not accept a leading plus sign, so it is removed first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end test refuses trailing text such as "3x". The lower bound is one above the smallest
    // int, so that a caller can subtract one and still fit the result in an int.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        value < std::numeric_limits<int>::min() + 1 || value > std::numeric_limits<int>::max())
        throw InvalidArgumentException("--slide parameter \"" + std::string(part) +
                                       "\" is not a whole number.");
    return value;
}

// Always gives at least one part, and keeps empty ones: "2-4" gives "2" and "4", "-3" gives an
// empty part and "3", and "1-2-3" gives three parts. A minus sign therefore never reaches
// slide_number.
std::vector<std::string_view> split_at_dashes(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto dash = text.find('-');
        parts.push_back(text.substr(0, dash));
        if (dash == std::string_view::npos)
            return parts;
        text.remove_prefix(dash + 1);
    }
}

// An empty pattern counts as absent here, as it could not name a directory or file. The text
// patterns in resolve_settings use value_or instead, where a given empty string stays empty and
// switches the text file off.
std::string pattern_or(const std::optional<std::string>& pattern, const char* fallback) {
    return pattern && !pattern->empty() ? *pattern : fallback;
}

}  // namespace

namespace {

int checked_parallel_downloads(int count) {
    if (count < 1 || count > 16)
        throw InvalidArgumentException("parallel_downloads must be from 1 to 16.");
    return count;
}

// Zero passes, as it has a meaning of its own: parallel from the first file.
std::chrono::milliseconds checked_wait_threshold(std::chrono::milliseconds threshold) {
    if (threshold.count() < 0)
        throw InvalidArgumentException("parallel_wait_threshold must not be negative.");
    return threshold;
}

}  // namespace

ResolvedSettings resolve_settings(const FotowellProSettings& settings) {
    const std::string dirname_pattern = pattern_or(settings.dirname_pattern, "{target}");
    // Takes the directory pattern with its default applied. With neither pattern given, that is
    // "{target}", so the title becomes "{date_utc}_UTC_{typename}".
    std::string title_pattern = derive_title_pattern(settings.title_pattern, dirname_pattern);
    const SlideRange slides = parse_slide(settings.slide);
    // Designated initializers must follow the order in which ResolvedSettings declares its fields;
    // a new field has to go in the same place in both.
    return ResolvedSettings{
        .dirname_pattern = dirname_pattern,
        .filename_pattern = pattern_or(settings.filename_pattern, "{date_utc}_UTC"),
        .download_pictures = settings.download_pictures,
        .download_videos = settings.download_videos,
        .download_video_thumbnails = settings.download_video_thumbnails,
        .download_geotags = settings.download_geotags,
        .download_comments = settings.download_comments,
        .save_metadata = settings.save_metadata,
        .compress_json = settings.compress_json,
        .post_metadata_txt_pattern = settings.post_metadata_txt_pattern.value_or("{caption}"),
        .storyitem_metadata_txt_pattern = settings.storyitem_metadata_txt_pattern.value_or(""),
        .resume_prefix = settings.resume_prefix,
        .check_resume_bbd = settings.check_resume_bbd,
        .slide = settings.slide,
        .sanitize_paths = settings.sanitize_paths,
        .post_subfolders = settings.post_subfolders,
        .download_pictures_txt = settings.download_pictures_txt,
        .download_videos_txt = settings.download_videos_txt,
        .title_pattern = std::move(title_pattern),
        .slide_start = slides.start,
        .slide_end = slides.end,
        .parallel_downloads = checked_parallel_downloads(settings.parallel_downloads),
        .parallel_wait_threshold = checked_wait_threshold(settings.parallel_wait_threshold),
    };
}

SlideRange parse_slide(const std::optional<std::string>& slide) {
    SlideRange range;
    // The default range, 0 to -1, selects every item.
    if (!slide || slide->empty())
        return range;
    std::vector<std::string_view> parts = split_at_dashes(*slide);
    if (parts.size() == 1) {
        if (parts[0] == "last") {
            // end is already -1, so start and end both mean the last item. The word must match
            // exactly; " last" is taken for a number and refused.
            range.start = -1;
            return range;
        }
        long long item = slide_number(parts[0]);
        if (item <= 0)
            throw InvalidArgumentException(kSlideNotPositive);
        // "3" becomes start 2 and end 2, a range of one item.
        range.start = range.end = static_cast<int>(item - 1);
        return range;
    }
    if (parts.size() == 2) {
        if (parts[1] == "last") {
            // "2-last" becomes start 1, while end keeps its default of -1.
            range.start = static_cast<int>(slide_number(parts[0]) - 1);
            return range;
        }
        long long first = slide_number(parts[0]);
        long long last = slide_number(parts[1]);
        // "2-4" becomes start 1 and end 3. The comparison is strict, so "3-3" and "4-2" fall
        // through to the exception below, as do texts of three or more parts.
        if (0 < first && first < last) {
            range.start = static_cast<int>(first - 1);
            range.end = static_cast<int>(last - 1);
            return range;
        }
    }
    throw InvalidArgumentException(kSlideInvalid);
}

std::string derive_title_pattern(const std::optional<std::string>& title_pattern,
                                 const std::string& dirname_pattern) {
    // Returns before the directory pattern is parsed, so a malformed one goes unnoticed here when
    // a title pattern is given.
    if (title_pattern)
        return *title_pattern;
    if (format_string_contains_key(dirname_pattern, "profile") ||
        format_string_contains_key(dirname_pattern, "target"))
        return "{date_utc}_UTC_{typename}";
    // The directory does not tell targets apart by these keys, so the file name carries the target
    // itself.
    return "{target}_{date_utc}_UTC_{typename}";
}

}  // namespace fotowellpro
