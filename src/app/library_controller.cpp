/*
 * Lists the posts found under the download folder, reading the disk anew for each request.
 * folders() walks the tree and counts posts per directory; posts() takes one of those names,
 * checks that it stays inside the root, groups the directory's files into posts and returns one
 * page of them. Captions are read from disk as they are needed: all of them for a search,
 * otherwise just those on the page. Files may come and go during a walk, so the scans use error
 * codes and skip what they cannot read.
 */
#include "app/library_controller.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "app/api_error.hpp"
#include "app/post_library.hpp"
#include "app/static_files.hpp"
#include "fotowellpro/text.hpp"

namespace fs = std::filesystem;

namespace fotowell::app {

namespace {

// Counted in bytes, so text outside ASCII gets fewer characters.
constexpr std::size_t EXCERPT_BYTES = 300;
// Captions are short; a stray large ".txt" is read no further than this.
constexpr std::size_t CAPTION_LIMIT = 64 * 1024;

// The file clock may count from another epoch than Unix time, so the value is converted before the
// seconds are taken.
std::int64_t seconds_of(fs::file_time_type time) {
    const auto system = std::chrono::file_clock::to_sys(time);
    return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

// Looks at one directory only, without descending. If it cannot be opened the result is empty; an
// error midway ends the loop and keeps the files found so far.
std::vector<LibraryFile> files_in(const fs::path& dir) {
    std::vector<LibraryFile> files;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->is_directory(kind))
            continue;
        std::error_code time_error;
        const auto time = it->last_write_time(time_error);
        if (!time_error)  // gone meanwhile: a download renaming its temporary file
            files.push_back(LibraryFile{it->path().filename().string(), seconds_of(time)});
    }
    return files;
}

// Gives names such as "alice/2024" for a nested folder. posts() accepts the same names back,
// "Root" included, so the two must change together.
std::string folder_name(const fs::path& root, const fs::path& dir) {
    return dir == root ? "Root" : dir.lexically_relative(root).generic_string();
}

// Empty unless the name holds a regular file of its own: a link there could
// lead out of the download folder (to a session file, say), and a pipe would
// block the answer.
std::string read_caption(const fs::path& path) {
    // O_NOFOLLOW makes the open fail if the last part of the path is a link, and O_NONBLOCK lets
    // the open of a pipe return at once so that the type check below can reject it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "";
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // Asks about the open descriptor, not the path, so the file checked is the one read even if
    // the name is replaced in between.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return "";
    std::string text(CAPTION_LIMIT, '\0');
    std::size_t got = 0;
    // One read may return less than asked, so it repeats until the buffer is full, the file ends
    // or an error occurs; after an error the bytes already read are kept.
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return text;
}

// The caption's start, cut at a character boundary.
std::string excerpt(const std::string& caption) {
    std::string text(fotowellpro::strip_space(caption));
    if (text.size() <= EXCERPT_BYTES)
        return text;
    // UTF-8 continuation bytes look like 10xxxxxx. If a two-byte character fills bytes 299 and
    // 300, the byte at 300 is one of those, so the cut moves back to 299 and the character is left
    // out whole.
    std::size_t cut = EXCERPT_BYTES;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut) + "…";
}

Json optional_path(const std::string& prefix, const std::optional<std::string>& name) {
    return name ? Json(prefix + *name) : Json(nullptr);
}

Json post_json(const LibraryPost& post, const std::string& prefix, const std::string& caption) {
    Json slides = Json::array();
    for (const PostSlide& slide : post.slides)
        slides.push_back(Json{{"picture", optional_path(prefix, slide.picture)},
                              {"video", optional_path(prefix, slide.video)}});
    // The order matters: a carousel may contain videos and is still called a carousel. "text" is
    // reached only with no slides at all.
    const char* kind = post.is_carousel()    ? "carousel"
                       : post.has_video()    ? "video"
                       : post.slides.empty() ? "text"
                                             : "picture";
    return Json{{"key", post.key},
                {"date", post.date},
                {"kind", kind},
                {"slides", std::move(slides)},
                {"caption", excerpt(caption)},
                {"caption_path", optional_path(prefix, post.caption)},
                {"location_path", optional_path(prefix, post.location)},
                {"comments_path", optional_path(prefix, post.comments)},
                {"metadata_path", optional_path(prefix, post.metadata)}};
}

}  // namespace

LibraryController::LibraryController(fs::path download_dir)
    : download_dir_(std::move(download_dir)) {}

Json LibraryController::folders() const {
    Json result = Json::array();
    std::error_code ec;
    const fs::path root = fs::absolute(download_dir_, ec).lexically_normal();
    // A download folder that does not exist yet gives an empty list, not an error.
    if (!fs::is_directory(root, ec))
        return result;
    std::vector<std::pair<std::string, std::size_t>> found;
    auto add = [&](const fs::path& dir) {
        const std::size_t count = group_posts(files_in(dir)).size();
        if (count > 0)
            found.emplace_back(folder_name(root, dir), count);
    };
    // The recursive iterator yields what is below the root but not the root itself.
    add(root);
    for (fs::recursive_directory_iterator
             it(root, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        // Linked directories are left out, and the iterator does not descend into them by default.
        if (it->is_directory(kind) && !it->is_symlink(kind))
            add(it->path());
    }
    // Directory order is unspecified, so sorting keeps the answer stable. The comparison is by
    // bytes: "Root" is placed by its name, not put first.
    std::sort(found.begin(), found.end());
    for (const auto& [name, count] : found)
        result.push_back(Json{{"name", name}, {"posts", count}});
    return result;
}

Json LibraryController::posts(const std::string& folder, const std::string& offset_text,
                              const std::string& limit_text, const std::string& query) const {
    const std::size_t offset = query_whole_number(offset_text, "offset", 0);
    const std::size_t limit = std::min(query_whole_number(limit_text, "limit", MAX_PAGE), MAX_PAGE);
    const fs::path root = fs::absolute(download_dir_).lexically_normal();
    // With root /dl, the folder "../x" becomes /x, and an absolute "/etc" replaces the root
    // altogether; both fail the is_within test below.
    const fs::path dir = folder == "Root" ? root : (root / folder).lexically_normal();
    std::error_code ec;
    const fs::path real_root = fs::weakly_canonical(root, ec);
    const fs::path real = fs::weakly_canonical(dir, ec);
    // The plain path is tested for ".." and the resolved one for links that lead outside. This
    // comes before the existence test, so a path outside gets 403 whether or not it exists.
    if (folder.empty() || !is_within(root, dir) || ec || !is_within(real_root, real))
        throw ApiError(403, "Access denied");
    if (!fs::is_directory(real, ec))
        throw ApiError(404, "Folder not found");

    // Built from the requested path, not the resolved one, so the returned paths stay relative to
    // the download folder under the name the client used.
    const std::string prefix = dir == root ? "" : folder_name(root, dir) + "/";
    std::vector<LibraryPost> all = group_posts(files_in(real));
    auto caption_of = [&](const LibraryPost& post) {
        return post.caption ? read_caption(real / *post.caption) : std::string();
    };
    // A query of spaces alone becomes empty and filters nothing.
    const std::string needle = fotowellpro::unicode_lower(fotowellpro::strip_space(query));
    // Holds pointers into `all`, which must not be changed or moved while they are in use.
    std::vector<std::pair<const LibraryPost*, std::string>> matches;
    for (const LibraryPost& post : all) {
        if (needle.empty()) {
            matches.emplace_back(&post, std::string());
        } else if (std::string caption = caption_of(post);
                   fotowellpro::unicode_lower(caption).find(needle) != std::string::npos) {
            matches.emplace_back(&post, std::move(caption));
        }
    }
    Json page = Json::array();
    // With 50 matches, offset 40 and limit 20, this gives posts 40 to 49. An offset past the end
    // gives an empty page, while "total" still reports all matches.
    for (std::size_t i = offset; i < matches.size() && i < offset + limit; ++i) {
        const auto& [post, caption] = matches[i];
        page.push_back(post_json(*post, prefix, needle.empty() ? caption_of(*post) : caption));
    }
    return Json{{"folder", folder},
                {"path", real.string()},
                {"total", matches.size()},
                {"offset", offset},
                {"posts", std::move(page)}};
}

}  // namespace fotowell::app
