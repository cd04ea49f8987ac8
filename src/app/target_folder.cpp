#include "app/target_folder.hpp"

#include <algorithm>
#include <cctype>

#include "fotowellpro/paths.hpp"

namespace fs = std::filesystem;

namespace fotowell::app {

namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos)
        return "";
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void replace_all(std::string& text, const std::string& field, const std::string& value) {
    for (auto at = text.find(field); at != std::string::npos;
         at = text.find(field, at + value.size()))
        text.replace(at, field.size(), value);
}

}  // namespace

std::string target_folder_key(const DownloadRequest& request,
                              const TargetClassification& classification,
                              const fs::path& default_download_dir) {
    const std::string base_text = trimmed(request.download_dir.value_or(""));
    fs::path base = fotowellpro::normalize_path_lexically(
        base_text.empty() ? default_download_dir.string() : base_text);
    std::error_code ec;
    if (base.is_relative())
        base = fs::current_path(ec) / base;

    std::string pattern = trimmed(request.dirname_pattern);
    if (pattern.empty())
        pattern = "{target}";
    const std::string name = lower(classification.value);
    const std::string target = classification.kind == "hashtag" ? "#" + name : name;
    replace_all(pattern, "{target}", target);
    replace_all(pattern, "{profile}", target);
    return (base / pattern).lexically_normal().string();
}

}  // namespace fotowell::app
