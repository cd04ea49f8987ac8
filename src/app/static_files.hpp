#pragma once

#include <httplib.h>

#include <filesystem>
#include <optional>
#include <string>

namespace fotowell::app {

// The UI folder of the running executable (/proc/self/exe), by ui_dir_for.
std::filesystem::path default_static_dir();

// The first of "static" beside the executable (the build tree) and
// "../share/fotowell/ui" from its folder (an installed prefix) that holds
// index.html; "static" when neither does, so the root page reports it missing.
std::filesystem::path ui_dir_for(const std::filesystem::path& executable);

// The regular file that `relative` names inside `root`, or none. Refuses
// absolute paths, ".." components and links that lead out of `root`.
std::optional<std::filesystem::path> resolve_inside(const std::filesystem::path& root,
                                                    const std::string& relative);

// True when `path` is `root` or lies below it, compared by whole components.
bool is_within(const std::filesystem::path& root, const std::filesystem::path& path);

std::string content_type_for(const std::filesystem::path& path);

// Streams the file so that large videos are never held in memory, as
// `content_type`, by default content_type_for(path). Throws when the file
// cannot be opened.
void send_file(httplib::Response& res, const std::filesystem::path& path,
               std::optional<std::string> content_type = std::nullopt);

// Streams a downloaded file so that nothing in it can run as the UI: pictures,
// videos and plain text are shown, anything else (a page saved from an answer
// the outside service labelled HTML, say) is offered for saving, and nothing
// is sniffed or allowed to run script.
void send_downloaded_file(httplib::Response& res, const std::filesystem::path& path);

// The UI's files must never come from a browser cache: after an update the
// window would show the old UI. Applies to "/" and everything under "/static".
void apply_no_cache(const httplib::Request& req, httplib::Response& res);

// The UI's pages run only the UI's own scripts and are never shown inside
// another site's frame. Applies to "/" and everything under "/static".
void apply_page_policy(const httplib::Request& req, httplib::Response& res);

}  // namespace fotowell::app
