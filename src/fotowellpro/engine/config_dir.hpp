#pragma once

// The per-user configuration directory that holds session files, the
// settings file and the latest-stamps file.

#include <filesystem>
#include <string>

namespace fotowellpro {

// The current user's login name: the first non-empty of LOGNAME, USER, LNAME
// and USERNAME, else the account database's name. Throws Error when none is
// known.
std::string login_name();

// LOCALAPPDATA/FotowellPro on Windows (the temporary directory's
// ".fotowellpro-<login name>" when LOCALAPPDATA is not set); elsewhere
// XDG_CONFIG_HOME, or ~/.config when that is unset or empty, joined with
// "fotowellpro". Not created here: whoever writes into it does.
std::filesystem::path _get_config_dir();

// config_dir's "session-<username>", the name's case kept.
std::filesystem::path session_filename(const std::filesystem::path& config_dir,
                                       const std::string& username);
// The same in _get_config_dir().
std::filesystem::path get_default_session_filename(const std::string& username);

// Where an earlier release kept session files, all in lower case; only read.
// Throws Error when the login name is unknown.
std::filesystem::path get_legacy_session_filename(const std::string& username);

}  // namespace fotowellpro
