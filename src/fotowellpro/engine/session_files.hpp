#pragma once

// Session files on disk: one cookie mapping per user, readable by that user
// only.

#include <filesystem>
#include <optional>
#include <string>

#include "fotowellpro/client/context.hpp"

namespace fotowellpro {

// No session file where one was looked for. Callers tell it apart from other
// failures: a download then runs anonymously, a status check says there is no
// session.
class SessionFileNotFoundError : public std::filesystem::filesystem_error {
  public:
    explicit SessionFileNotFoundError(const std::filesystem::path& filename);
};

// Writes the context's session to filename (0600 from creation on, replaced
// in one step), creating a missing directory with 0700, and logs
// "Saved session to <filename>.".
void write_session_file(FotowellProContext& context, const std::filesystem::path& filename);

// The user's session file in config_dir, or the legacy one when only that
// exists.
std::filesystem::path find_session_file(const std::filesystem::path& config_dir,
                                        const std::string& username);

// Loads the session file into the context under username and logs "Loaded
// session from <filename>.". Without a filename: find_session_file in
// _get_config_dir(). Throws
// SessionFileNotFoundError when the file does not exist and SessionFileError
// when it is damaged; the context is unchanged on every failure.
void read_session_file(FotowellProContext& context, const std::string& username,
                       std::optional<std::filesystem::path> filename = std::nullopt);

}  // namespace fotowellpro
