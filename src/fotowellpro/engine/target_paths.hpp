#pragma once
#include <optional>
#include <string>

#include "fotowellpro/format/download_target.hpp"
#include "fotowellpro/format/format_value.hpp"
#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "fotowellpro/structures/post.hpp"
#include "fotowellpro/structures/profile.hpp"

namespace fotowellpro {

// The item's base file name: filename_pattern formatted for a path against the
// item, with target as the named argument "target" (absent when not given).
std::string format_filename(const FotowellPro& engine, const FormatObject& item,
                            const std::optional<std::string>& target);
std::string format_filename(const FotowellPro& engine, const FormatObject& item,
                            const DownloadTarget& target);

// A file in the target's directory, such as a resume file. When the directory
// pattern names the profile or the target, the file lies in that directory as
// "identifier_suffix.extension"; otherwise the target leads the file name.
std::string format_filename_within_target_path(const FotowellPro& engine, const std::string& target,
                                               const std::optional<Profile>& owner_profile,
                                               const std::string& identifier,
                                               const std::string& name_suffix,
                                               const std::string& extension);

// A post's file path without extension, "{filename}" still in it: the
// directory pattern formatted against the post (with its shortcode folder when
// posts get subfolders) joined with format_filename.
// An item's file path without extension, "{filename}" still in it: the
// directory pattern formatted against the item joined with format_filename.
std::string item_template_path(const FotowellPro& engine, const FormatObject& item,
                               const DownloadTarget& target);

std::string post_template_path(const FotowellPro& engine, const Post& post,
                               const DownloadTarget& target);

}  // namespace fotowellpro
