/*
 * Saves a context's session to a file and loads it back. read_session_file uses the path it is
 * given or lets find_session_file choose between the configuration directory and the legacy
 * location. Opening failures are sorted into a missing file, which has its own exception type, and
 * other system errors.
 */
#include "fotowellpro/engine/session_files.hpp"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "fotowellpro/client/session_store.hpp"
#include "fotowellpro/engine/config_dir.hpp"
#include "fotowellpro/private_files.hpp"

namespace fs = std::filesystem;

namespace fotowellpro {

SessionFileNotFoundError::SessionFileNotFoundError(const fs::path& filename)
    : fs::filesystem_error("No session file", filename,
                           std::make_error_code(std::errc::no_such_file_or_directory)) {}

void write_session_file(FotowellProContext& context, const fs::path& filename) {
    // The session is serialised in memory first, so a failure there happens before the file is
    // touched.
    std::ostringstream stream;
    save_session_to_file(context, stream);
    write_private_file(filename, stream.view());
    context.log("Saved session to " + filename.string() + ".");
}

fs::path find_session_file(const fs::path& config_dir, const std::string& username) {
    fs::path filename = session_filename(config_dir, username);
    if (fs::exists(filename))
        return filename;
    // A legacy location that cannot even be named holds no session.
    try {
        fs::path legacy = get_legacy_session_filename(username);
        // The error_code overload does not throw, so a legacy path that cannot be examined counts
        // as absent.
        std::error_code ignored;
        if (fs::exists(legacy, ignored))
            return legacy;
    } catch (const Error&) {
    }
    // The new location is returned even though nothing exists there, so a later error names that
    // path.
    return filename;
}

void read_session_file(FotowellProContext& context, const std::string& username,
                       std::optional<fs::path> filename) {
    if (!filename)
        filename = find_session_file(_get_config_dir(), username);
    // The stream does not report why opening failed, so errno is cleared first to keep an older
    // value from being mistaken for the reason.
    errno = 0;
    std::ifstream file(*filename, std::ios::binary);
    if (!file) {
        // Saved at once, because the calls that follow may change errno.
        int error = errno;
        std::error_code ignored;
        if (error == ENOENT || !fs::exists(*filename, ignored))
            throw SessionFileNotFoundError(*filename);
        // An errno of 0 would read as success, so EIO takes its place.
        throw fs::filesystem_error("Cannot open session file", *filename,
                                   std::error_code(error ? error : EIO, std::generic_category()));
    }
    load_session_from_file(context, username, file);
    context.log("Loaded session from " + filename->string() + ".");
}

}  // namespace fotowellpro
