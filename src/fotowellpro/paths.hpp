#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fotowellpro {

enum class PathStyle { posix, windows };

#ifdef _WIN32
inline constexpr PathStyle NATIVE_PATH_STYLE = PathStyle::windows;
#else
inline constexpr PathStyle NATIVE_PATH_STYLE = PathStyle::posix;
#endif

// Lexical normalisation, no file system access: repeated separators merged,
// "." segments removed, a ".." segment removes the segment before it. A ".."
// above the root is dropped; leading ".." of a relative path stay, so callers
// can refuse paths that climb out ("../x", "a/../.."). The empty path and
// paths that cancel out give ".". Trailing separators go. A leading "//" is
// merged like any other repeat. The windows style also accepts "/", writes
// "\", and keeps a drive ("C:") or share ("\\server\share") prefix.
std::string normalize_path_lexically(std::string_view path, PathStyle style = NATIVE_PATH_STYLE);

// Joins two paths with one separator; an absolute right side stands for
// itself (on Windows, a rooted right side without a drive keeps the left
// side's drive). An empty left side gives the right side unchanged.
std::string join_paths(std::string_view left, std::string_view right,
                       PathStyle style = NATIVE_PATH_STYLE);

// The user's home folder: HOME (USERPROFILE on Windows) when set and not
// empty, otherwise the account database. Throws std::runtime_error when
// neither names one.
std::filesystem::path home_dir();

// home_dir()/"Documents", whether or not it exists.
std::filesystem::path documents_dir();

// The system's temporary folder (TMPDIR and the like, else /tmp).
std::filesystem::path temp_dir();

// Where per-user configuration goes: LOCALAPPDATA on Windows (none when it is
// not set); elsewhere XDG_CONFIG_HOME when set and not empty, else
// home_dir()/".config". Callers append their own folder name.
std::optional<std::filesystem::path> user_config_base();

}  // namespace fotowellpro
