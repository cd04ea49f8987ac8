/*
 * Finds the UI's folder, maps requested names to files inside a root folder, and streams files
 * with headers that fit their use. resolve_inside turns a relative name into a real path or
 * nothing, and send_file sends a path that has already been chosen. Downloads go through
 * send_downloaded_file, which decides between showing and saving by content type. The page policy
 * and the no-cache headers are separate steps that act on UI paths alone.
 */
#include "app/static_files.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <utility>

namespace fs = std::filesystem;

namespace fotowell::app {

fs::path ui_dir_for(const fs::path& executable) {
    const fs::path folder = executable.parent_path();
    const fs::path candidates[] = {folder / "static",
                                   folder.parent_path() / "share" / "fotowell" / "ui"};
    // The first folder that holds an "index.html" wins. For "/opt/app/bin/x" these are
    // "/opt/app/bin/static" and then "/opt/app/share/fotowell/ui"; if neither has one, the first
    // is returned anyway.
    for (const fs::path& candidate : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(candidate / "index.html", ec))
            return candidate;
    }
    return candidates[0];
}

fs::path default_static_dir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // Without a readable "/proc/self/exe" the location of the program is unknown, so the working
    // directory stands in for it.
    if (ec)
        return fs::current_path() / "static";
    return ui_dir_for(exe);
}

bool is_within(const fs::path& root, const fs::path& path) {
    auto root_it = root.begin();
    auto path_it = path.begin();
    // Compares whole path elements, not characters, so "/srv/ui-old" does not count as being
    // within "/srv/ui". The root itself does.
    for (; root_it != root.end(); ++root_it, ++path_it) {
        if (root_it->empty())  // the trailing empty element of "dir/"
            continue;
        if (path_it == path.end() || *root_it != *path_it)
            return false;
    }
    return true;
}

std::optional<fs::path> resolve_inside(const fs::path& root, const std::string& relative) {
    const fs::path wanted(relative);
    if (relative.empty() || wanted.is_absolute())
        return std::nullopt;
    // Refuses ".." wherever it stands, even in "a/../b", which would stay inside the root.
    for (const auto& part : wanted)
        if (part == "..")
            return std::nullopt;
    std::error_code ec;
    const fs::path real_root = fs::canonical(root, ec);
    if (ec)
        return std::nullopt;
    // canonical follows symbolic links and fails for a missing file. The check on the next line
    // therefore sees the real target, and a link that leads out of the root gives no result. The
    // root is made canonical too, so that both sides compare alike.
    const fs::path real = fs::canonical(real_root / wanted, ec);
    if (ec || !is_within(real_root, real) || !fs::is_regular_file(real, ec))
        return std::nullopt;
    return real;
}

std::string content_type_for(const fs::path& path) {
    static const std::array<std::pair<const char*, const char*>, 20> types{{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".mp4", "video/mp4"},
        {".webm", "video/webm"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".xz", "application/x-xz"},
        {".ini", "text/plain; charset=utf-8"},
    }};
    // The table holds lower-case extensions, so "A.JPG" is looked up as ".jpg". An unknown or
    // empty extension gets the general binary type.
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [known, type] : types)
        if (ext == known)
            return type;
    return "application/octet-stream";
}

void send_file(httplib::Response& res, const fs::path& path,
               std::optional<std::string> content_type) {
    // The provider below runs after this function has returned and has to be copyable, so it
    // shares ownership of the stream, which a copied callback could not hold directly.
    auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // Tested before the response is given a body, so a file that cannot be read raises an error
    // and does not start a transfer.
    if (!*in || ec)
        throw std::runtime_error("Cannot read file: " + path.string());
    res.set_content_provider(static_cast<size_t>(size),
                             content_type.value_or(content_type_for(path)),
                             [in](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // One call sends at most 65536 bytes and the server calls again
                                 // with the next offset: 150000 bytes go out as 65536, 65536 and
                                 // 18928.
                                 std::array<char, 64 * 1024> buffer;
                                 in->seekg(static_cast<std::streamoff>(offset));
                                 const auto wanted = std::min(length, buffer.size());
                                 in->read(buffer.data(), static_cast<std::streamsize>(wanted));
                                 const auto got = in->gcount();
                                 // Nothing could be read although bytes are still owed, for
                                 // example because the file became shorter; false ends the
                                 // transfer.
                                 if (got <= 0)
                                     return false;
                                 return sink.write(buffer.data(), static_cast<size_t>(got));
                             });
}

namespace {

bool is_ui_path(const std::string& path) {
    return path == "/" || path.rfind("/static", 0) == 0;
}

// RFC 6266: a plain ASCII name for old clients, the exact name percent-encoded
// for the others.
std::string attachment_disposition(const std::string& name) {
    std::string plain, encoded;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Builds both names byte by byte. "a é.xz" in UTF-8 gives "a __.xz" as the plain name,
        // since é is two bytes, and "a%20%C3%A9.xz" as the encoded one. Quotes and backslashes
        // become "_" because they would break the quoted form.
        plain += byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\' ? c : '_';
        if (std::isalnum(byte) || std::strchr("!#$&+-.^_`|~", c) != nullptr) {
            encoded += c;
        } else {
            static const char hex[] = "0123456789ABCDEF";
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0xf];
        }
    }
    return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace

void send_downloaded_file(httplib::Response& res, const fs::path& path) {
    const std::string type = content_type_for(path);
    // Images, videos and plain text open in the browser. The rest, HTML included, goes out as a
    // binary attachment and is not rendered as a page.
    const bool shown = type.rfind("image/", 0) == 0 || type.rfind("video/", 0) == 0 ||
                       type.rfind("text/plain", 0) == 0;
    send_file(res, path, shown ? type : "application/octet-stream");
    if (!shown)
        res.set_header("Content-Disposition", attachment_disposition(path.filename().string()));
    // "nosniff" holds the browser to the declared type, and "sandbox" keeps scripts from running
    // in a file that is shown, which matters for SVG.
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Content-Security-Policy", "sandbox");
}

void apply_page_policy(const httplib::Request& req, httplib::Response& res) {
    if (!is_ui_path(req.path))
        return;
    res.set_header("Content-Security-Policy",
                   "script-src 'self'; object-src 'none'; base-uri 'none'; "
                   "form-action 'self'; frame-ancestors 'none'");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("X-Content-Type-Options", "nosniff");
}

void apply_no_cache(const httplib::Request& req, httplib::Response& res) {
    if (!is_ui_path(req.path))
        return;
    const std::pair<const char*, const char*> headers[] = {
        {"Cache-Control", "no-store, no-cache, must-revalidate, max-age=0"},
        {"Pragma", "no-cache"},
        {"Expires", "0"},
    };
    for (const auto& [name, value] : headers) {
        // set_header adds to a multimap, so without the erase a value set earlier would be sent
        // beside the new one.
        res.headers.erase(name);
        res.set_header(name, value);
    }
}

}  // namespace fotowell::app
