#pragma once

// Files that hold the user's sessions, settings, task list and stamps: the
// folder that keeps them is the user's alone (0700), and so is every file in
// it (0600), however the umask is set and whichever file is written first.

#include <filesystem>
#include <ostream>
#include <string_view>

namespace fotowellpro {

// Creates the missing folders down to `folder`, each with mode 0700. Folders
// that exist are left as they are.
void create_private_folders(const std::filesystem::path& folder);

// Writes `content` to `target` as write_file_durably does, as a file of mode
// 0600 from its first byte on, in a folder created as create_private_folders
// does when missing.
void write_private_file(const std::filesystem::path& target, std::string_view content);

// Takes away the group's and others' access to `folder` and to every folder
// and file inside it, as an earlier release or a umask may have left them,
// and says so in one line on `log`. Links are never followed: what they
// point to is not the folder's. A missing folder is left missing. Failures
// are reported on `log`, never thrown.
void tighten_private_folder(const std::filesystem::path& folder, std::ostream& log);

}  // namespace fotowellpro
