/*
 * Classifies a path as missing, empty or present from one stat call, and builds the yes-or-no
 * checks on that answer. The checks that write progress lines return true just for a file with
 * content, so an empty one is reported to the caller as not there.
 */
#include "fotowellpro/engine/media_presence.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace fotowellpro {

MediaFileState media_file_state(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist. Other
        // errors leave its state unknown and throw instead of passing for missing.
        if (errno == ENOENT || errno == ENOTDIR)
            return MediaFileState::missing;
        throw std::filesystem::filesystem_error("cannot examine file", path,
                                                std::error_code(errno, std::generic_category()));
    }
    // stat follows links, so a link is judged by its target. A folder counts as present whatever
    // its size.
    return S_ISREG(info.st_mode) && info.st_size == 0 ? MediaFileState::empty
                                                      : MediaFileState::present;
}

bool media_file_present(const std::string& path) {
    return media_file_state(path) == MediaFileState::present;
}

bool exists_noting(FotowellProContext& context, const std::string& path) {
    if (!media_file_present(path))
        return false;
    context.log(path + " exists", " ", true);
    return true;
}

bool media_present_noting(FotowellProContext& context, const std::string& path) {
    const MediaFileState state = media_file_state(path);
    if (state == MediaFileState::empty)
        note_empty_media(context, path);
    if (state != MediaFileState::present)
        return false;
    context.log(path + " exists", " ", true);
    return true;
}

void note_empty_media(FotowellProContext& context, const std::string& path) {
    context.log(path + " is empty; fetching it again", " ", true);
}

}  // namespace fotowellpro
