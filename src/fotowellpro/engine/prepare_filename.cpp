/*
 * Turns a path template and a media address into an extensionless path whose directory exists.
 * prepare_filename lets expand_filename_token fill in the token, then creates the parent
 * directories. The token's text comes from media_basename, which relies on url_path to strip
 * everything but the path, and passes through sanitize_path before it is inserted.
 */
#include "fotowellpro/engine/prepare_filename.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "fotowellpro/format/sanitize_path.hpp"

namespace fotowellpro {

namespace {

constexpr std::string_view kToken = "{filename}";

std::string_view url_path(std::string_view url) {
    std::size_t end = url.find_first_of("?#");
    if (end != std::string_view::npos)
        url = url.substr(0, end);
    std::size_t scheme = url.find("://");
    if (scheme != std::string_view::npos) {
        // The search starts after "://", otherwise its own slashes would be found.
        std::size_t path = url.find('/', scheme + 3);
        return path == std::string_view::npos ? std::string_view() : url.substr(path);
    }
    return url;
}

}  // namespace

std::string media_basename(std::string_view url) {
    std::string_view path = url_path(url);
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is the
    // segment.
    std::string_view segment = path.substr(path.rfind('/') + 1);
    // A dot opens the extension only when something other than dots comes
    // before it, so ".hidden" has none.
    std::size_t dot = segment.rfind('.');
    // Only the last extension goes: "a.tar.gz" gives "a.tar", while "..a" is kept whole.
    if (dot != std::string_view::npos && dot > 0 &&
        segment.substr(0, dot).find_first_not_of('.') != std::string_view::npos)
        segment = segment.substr(0, dot);
    return std::string(segment);
}

std::string expand_filename_token(std::string_view filename_template,
                                  const std::function<std::string()>& url_supplier,
                                  bool force_windows_path) {
    std::string filename(filename_template);
    if (filename.find(kToken) != std::string::npos) {
        std::string basename = sanitize_path(media_basename(url_supplier()), force_windows_path);
        // The search resumes behind the inserted text, so a base name that itself contains the
        // token is not expanded again and the loop ends.
        for (std::size_t at = filename.find(kToken); at != std::string::npos;
             at = filename.find(kToken, at + basename.size()))
            filename.replace(at, kToken.size(), basename);
    }
    return filename;
}

std::string prepare_filename(std::string_view filename_template,
                             const std::function<std::string()>& url_supplier,
                             bool force_windows_path) {
    std::string filename =
        expand_filename_token(filename_template, url_supplier, force_windows_path);
    std::filesystem::path directory = std::filesystem::path(filename).parent_path();
    // A bare name such as "abc" has an empty parent path and is refused before anything is
    // created.
    if (directory.empty())
        throw std::filesystem::filesystem_error(
            "No directory for the file", filename,
            std::make_error_code(std::errc::no_such_file_or_directory));
    std::filesystem::create_directories(directory);
    return filename;
}

}  // namespace fotowellpro
