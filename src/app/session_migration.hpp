#pragma once

#include <filesystem>
#include <iostream>
#include <optional>

namespace fotowell::app {

// Where an earlier downloader kept its session files: LOCALAPPDATA/"Arvello" on
// Windows (none without LOCALAPPDATA), home/".config"/"arvello" elsewhere.
std::optional<std::filesystem::path> old_sessions_dir();

// Copies the "session-" files of old_dir that new_dir does not have yet,
// keeping their times; never overwrites and never removes anything. The copies
// are readable by the user only, in a folder created readable by the user
// only. Prints "Migrating session file: <name>" per copy; a failure prints
// "Session migration failed: <error>" and ends the migration.
void migrate_old_sessions(const std::optional<std::filesystem::path>& old_dir,
                          const std::filesystem::path& new_dir, std::ostream& out = std::cout);

}  // namespace fotowell::app
