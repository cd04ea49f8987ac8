/*
 * Handles paths as plain text and finds the user's standard folders. What differs between the
 * posix and windows styles sits in a few small helpers, on which normalising and joining build, so
 * either style can be used on either platform. The folder functions read the environment and, for
 * the home folder, the account database, and they create nothing. The documents folder and the
 * .config fallback go through home_dir and throw when it does.
 */
#include "fotowellpro/paths.hpp"

#include "fotowellpro/ascii.hpp"

#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace fotowellpro {
namespace {

// In the posix style a backslash is an ordinary name character, so "a\b" is one segment there.
bool is_separator(char c, PathStyle style) {
    return c == '/' || (style == PathStyle::windows && c == '\\');
}

char separator(PathStyle style) {
    return style == PathStyle::windows ? '\\' : '/';
}

// Length of a Windows drive ("C:") or share ("\\server\share") prefix.
std::size_t drive_length(std::string_view path, PathStyle style) {
    if (style != PathStyle::windows)
        return 0;
    // Nothing has to follow the colon: "C:x" has the drive "C:" and a rest that is not rooted.
    if (path.size() >= 2 && path[1] == ':' && ascii_isalpha(static_cast<unsigned char>(path[0])))
        return 2;
    // Needs two separators and then a name. For "\\srv\pub\a" the result is 9, the length of
    // "\\srv\pub".
    if (path.size() >= 3 && is_separator(path[0], style) && is_separator(path[1], style) &&
        !is_separator(path[2], style)) {
        std::size_t server_end = 2;
        while (server_end < path.size() && !is_separator(path[server_end], style))
            ++server_end;
        // A server without a share is no prefix, so "\\srv" counts as a rooted path and its
        // leading separators are merged later.
        if (server_end == path.size())
            return 0;
        std::size_t share_end = server_end + 1;
        while (share_end < path.size() && !is_separator(path[share_end], style))
            ++share_end;
        if (share_end > server_end + 1)
            return share_end;
    }
    return 0;
}

// Unset and empty variables come out alike, so callers need to test for empty only.
std::string env_value(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

// Uses the segment list as a stack: "a/./b//../c" pushes a and b, takes b off at "..", pushes c
// and gives "a/c".
std::string normalize_path_lexically(std::string_view path, PathStyle style) {
    std::size_t prefix_length = drive_length(path, style);
    std::string prefix(path.substr(0, prefix_length));
    std::string_view rest = path.substr(prefix_length);
    const char sep = separator(style);
    for (char& c : prefix)
        if (is_separator(c, style))
            c = sep;
    // Noted before the split, because the empty segment that shows a leading separator is dropped
    // there.
    const bool rooted = !rest.empty() && is_separator(rest[0], style);

    std::vector<std::string_view> segments;
    std::size_t start = 0;
    // The inclusive bound lets a trailing separator yield one last empty segment, which is
    // dropped; end + 1 then passes the size and ends the loop.
    while (start <= rest.size()) {
        std::size_t end = start;
        while (end < rest.size() && !is_separator(rest[end], style))
            ++end;
        std::string_view segment = rest.substr(start, end - start);
        if (segment.empty() || segment == ".") {
            // merged or dropped
        } else if (segment != "..") {
            segments.push_back(segment);
        } else if (!segments.empty() && segments.back() != "..") {
            // A kept ".." is not taken off by the next one, so "../.." still climbs two levels.
            segments.pop_back();
        } else if (!rooted) {
            segments.push_back(segment);
        }
        start = end + 1;
    }

    std::string result = prefix;
    if (rooted)
        result += sep;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0)
            result += sep;
        result += segments[i];
    }
    // Without a prefix or a root nothing may be left, as for "a/..".
    if (result.empty())
        return ".";
    return result;
}

// Does not normalise: "a" and "../b" give "a/../b".
std::string join_paths(std::string_view left, std::string_view right, PathStyle style) {
    if (left.empty())
        return std::string(right);
    std::size_t right_drive = drive_length(right, style);
    if (right_drive > 0)
        return std::string(right);
    // "C:\a" and "\b" give "C:\b". In the posix style the drive length is 0, so the left side
    // drops out.
    if (!right.empty() && is_separator(right[0], style))
        return std::string(left.substr(0, drive_length(left, style))) + std::string(right);
    std::string joined(left);
    // After a bare drive no separator is added: "C:" and "x" give "C:x", which is relative to that
    // drive, while "C:\x" would start at its root. A share prefix does get one.
    if (!is_separator(joined.back(), style) &&
        !(style == PathStyle::windows && joined.size() == drive_length(joined, style) &&
          joined.back() == ':'))
        joined += separator(style);
    return joined + std::string(right);
}

std::filesystem::path home_dir() {
#ifdef _WIN32
    std::string home = env_value("USERPROFILE");
    if (home.empty())
        throw std::runtime_error("cannot determine the home folder: USERPROFILE is not set");
    return home;
#else
    std::string home = env_value("HOME");
    if (!home.empty())
        return home;
    // sysconf gives -1 when there is no fixed limit, hence the fallback size.
    long size_hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_hint > 0 ? static_cast<std::size_t>(size_hint) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is reported as success with found left null, so the return code
    // alone is not enough.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0')
        throw std::runtime_error("cannot determine the home folder of the current user");
    // pw_dir points into buffer, so the path has to be built before buffer goes away.
    return found->pw_dir;
#endif
}

std::filesystem::path documents_dir() {
    return home_dir() / "Documents";
}

std::filesystem::path temp_dir() {
    return std::filesystem::temp_directory_path();
}

std::optional<std::filesystem::path> user_config_base() {
#ifdef _WIN32
    if (const char* local = std::getenv("LOCALAPPDATA"))
        return std::filesystem::path(local);
    return std::nullopt;
#else
    std::string xdg = env_value("XDG_CONFIG_HOME");
    if (!xdg.empty())
        return std::filesystem::path(xdg);
    return home_dir() / ".config";
#endif
}

}  // namespace fotowellpro
