/*
 * Computes, by text alone where possible, the folder a request will write to, so that two requests
 * can be compared. The base folder is made absolute, the pattern's fields are filled in, and the
 * joined path is normalised.
 */
#include "app/target_folder.hpp"

#include "fotowellpro/paths.hpp"
#include "fotowellpro/text.hpp"

namespace fs = std::filesystem;

namespace fotowell::app {

namespace {

// The search goes on behind the inserted value, so a value that contains the field is not expanded
// again and the loop ends. The field must not be empty.
void replace_all(std::string& text, const std::string& field, const std::string& value) {
    for (auto at = text.find(field); at != std::string::npos;
         at = text.find(field, at + value.size()))
        text.replace(at, field.size(), value);
}

}  // namespace

std::string target_folder_key(const DownloadRequest& request,
                              const TargetClassification& classification,
                              const fs::path& default_download_dir) {
    const std::string base_text(fotowellpro::strip_space(request.download_dir.value_or("")));
    fs::path base = fotowellpro::normalize_path_lexically(
        base_text.empty() ? default_download_dir.string() : base_text);
    std::error_code ec;
    // Anchored so that "out" and its absolute spelling give the same key.
    if (base.is_relative())
        base = fs::current_path(ec) / base;

    std::string pattern(fotowellpro::strip_space(request.dirname_pattern));
    if (pattern.empty())
        pattern = "{target}";
    const std::string name = fotowellpro::unicode_lower(classification.value);
    // The "#" keeps a tag and a user of the same name apart: Cats gives "#cats" or "cats".
    const std::string target = classification.kind == TargetKind::hashtag ? "#" + name : name;
    replace_all(pattern, "{target}", target);
    replace_all(pattern, "{profile}", target);
    // An absolute pattern replaces the base here, by the rules of the path operator. Links are not
    // resolved.
    return (base / pattern).lexically_normal().string();
}

}  // namespace fotowell::app
