/*
 * Builds the paths that downloads are written to by formatting the engine's dirname_pattern and
 * filename_pattern against an item. The template path functions format the directory first and
 * join it with the result of format_filename, passing the same target to both steps.
 * format_filename_within_target_path stands apart: it has no item to format against, so it fills
 * in profile and target as plain texts and composes the file name itself.
 */
#include "fotowellpro/engine/target_paths.hpp"

#include "fotowellpro/engine/pattern_formatter.hpp"
#include "fotowellpro/format/pattern_parser.hpp"
#include "fotowellpro/format/sanitize_path.hpp"
#include "fotowellpro/paths.hpp"
#include "fotowellpro/text.hpp"

namespace fotowellpro {

std::string format_filename(const FotowellPro& engine, const FormatObject& item,
                            const std::optional<std::string>& target) {
    NamedArguments arguments;
    // The key is set even when no target is given, so its absence reaches the formatter as a value
    // and not as a missing argument.
    arguments["target"] = FormatValue::optional_text(target);
    return PostPathFormatter(item, engine.settings().sanitize_paths)
        .format(engine.settings().filename_pattern, arguments);
}

std::string format_filename(const FotowellPro& engine, const FormatObject& item,
                            const DownloadTarget& target) {
    // value() and not text(), because a two-level target has to arrive as a path object to keep
    // its separator.
    return PostPathFormatter(item, engine.settings().sanitize_paths)
        .format(engine.settings().filename_pattern, {{"target", target.value()}});
}

std::string item_template_path(const FotowellPro& engine, const FormatObject& item,
                               const DownloadTarget& target) {
    const std::string directory =
        PostPathFormatter(item, engine.settings().sanitize_paths)
            .format(engine.settings().dirname_pattern, {{"target", target.value()}});
    return join_paths(directory, format_filename(engine, item, target));
}

std::string format_filename_within_target_path(const FotowellPro& engine, const std::string& target,
                                               const std::optional<Profile>& owner_profile,
                                               const std::string& identifier,
                                               const std::string& name_suffix,
                                               const std::string& extension) {
    const PatternFormatter plain;
    // Either key ties the directory to the target, so the file name can leave it out: "{target}"
    // with target "cats", identifier "a", suffix "b" and extension "json" gives cats/a_b.json. A
    // fixed directory "saved" gives saved/cats_a_b.json, which keeps the files of different
    // targets apart.
    if (format_string_contains_key(engine.settings().dirname_pattern, "profile") ||
        format_string_contains_key(engine.settings().dirname_pattern, "target")) {
        // Lower-cased as in download_profilepic, so that both spell the user's folder alike;
        // without an owner the target stands in for the profile.
        const std::string profile_text =
            owner_profile ? unicode_lower(owner_profile->username()) : target;
        const std::string directory = plain.format(
            engine.settings().dirname_pattern,
            {{"profile", FormatValue::text(profile_text)}, {"target", FormatValue::text(target)}});
        return join_paths(directory, identifier + "_" + name_suffix + "." + extension);
    }
    const std::string directory = plain.format(engine.settings().dirname_pattern);
    return join_paths(directory, target + "_" + identifier + "_" + name_suffix + "." + extension);
}

std::string post_template_path(const FotowellPro& engine, const Post& post,
                               const DownloadTarget& target) {
    std::string directory =
        PostPathFormatter(post, engine.settings().sanitize_paths)
            .format(engine.settings().dirname_pattern, {{"target", target.value()}});
    // The shortcode is sanitized by itself before the join, as one folder level below the
    // formatted directory.
    if (engine.settings().post_subfolders)
        directory = join_paths(directory,
                               sanitize_path(post.shortcode(), engine.settings().sanitize_paths));
    return join_paths(directory, format_filename(engine, post, target));
}

}  // namespace fotowellpro
