/*
 * Creates folders and files with owner-only modes and takes others' access away from an existing
 * tree. Writing a file first creates its missing folders, then hands content and mode to an atomic
 * writer. Tightening walks the tree and passes folders and regular files to make_private. Creating
 * and writing throw on failure, while tightening turns file system errors into log lines.
 */
#include "fotowellpro/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "fotowellpro/atomic_file.hpp"

namespace fotowellpro {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// Never through a link: one put in place of an entry changes nothing outside
// the folder. True when the mode was changed; false when it was private.
bool make_private(const fs::path& path, bool folder) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        throw fs::filesystem_error("cannot read the permissions of", path,
                                   std::error_code(errno, std::generic_category()));
    // Only the group's and others' bits are a reason to act, so a file of mode 0700 keeps its
    // execute bit.
    if (S_ISLNK(info.st_mode) || (info.st_mode & 077) == 0)
        return false;
    // The mask clears bits and adds none: a file of 0644 becomes 0600, and a folder of 0555
    // becomes 0500, not 0700.
    const mode_t wanted = info.st_mode & (folder ? kFolderMode : kFileMode);
    if (::fchmodat(AT_FDCWD, path.c_str(), wanted, AT_SYMLINK_NOFOLLOW) != 0)
        throw fs::filesystem_error("cannot restrict the permissions of", path,
                                   std::error_code(errno, std::generic_category()));
    return true;
}

}  // namespace

void create_private_folders(const fs::path& folder) {
    std::vector<fs::path> missing;
    // Collects from the deepest folder upwards. A relative path ends at the empty path, an
    // absolute one at its root, which is its own parent.
    for (fs::path walk = folder; !walk.empty() && !fs::exists(walk); walk = walk.parent_path()) {
        missing.push_back(walk);
        if (walk == walk.parent_path())
            break;
    }
    // The umask can only take bits away from 0700.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // Goes from the outermost folder inwards, since mkdir needs the parent. EEXIST is accepted
        // because another process may have been faster, and because "a/b/" lists both "a/b/" and
        // "a/b".
        if (::mkdir(it->c_str(), kFolderMode) != 0 && errno != EEXIST)
            throw fs::filesystem_error("cannot create folder", *it,
                                       std::error_code(errno, std::generic_category()));
    }
}

void write_private_file(const fs::path& target, std::string_view content) {
    if (target.has_parent_path())
        create_private_folders(target.parent_path());
    AtomicFileWriter::Options options;
    options.permissions = fs::perms::owner_read | fs::perms::owner_write;
    options.durable = true;
    AtomicFileWriter writer(target, options);
    writer.write(content);
    writer.commit();
}

void tighten_private_folder(const fs::path& folder, std::ostream& log) {
    std::error_code error;
    // With the error code nothing is thrown here; a missing folder or a link in its place is not a
    // directory and ends the call silently.
    if (!fs::is_directory(fs::symlink_status(folder, error)))
        return;
    int tightened = 0;
    try {
        // The top folder goes first, which shuts others out before the longer walk begins.
        tightened += make_private(folder, true) ? 1 : 0;
        for (auto it = fs::recursive_directory_iterator(folder);
             it != fs::recursive_directory_iterator(); ++it) {
            const fs::file_status status = it->symlink_status();
            if (fs::is_directory(status) || fs::is_regular_file(status))
                tightened += make_private(it->path(), fs::is_directory(status)) ? 1 : 0;
        }
    } catch (const fs::filesystem_error& failure) {
        // A failure ends the walk: entries not yet reached keep their modes, and those already
        // changed are still counted below.
        log << "Could not make " << folder.string() << " private to you: " << failure.what()
            << std::endl;
    }
    if (tightened > 0)
        log << "Made " << folder.string() << " private to you: took others' access to " << tightened
            << (tightened == 1 ? " entry" : " entries") << " away." << std::endl;
}

}  // namespace fotowellpro
