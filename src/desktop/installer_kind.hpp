#pragma once
// Which installer a system can start once the window has closed, and whether
// a download is one: a Linux system takes only a Debian package, never
// another system's installer program or disk image.

#include <string>

#include "desktop/update_downloader.hpp"

namespace fotowell::desktop {

enum class InstallerKind { windows_program, mac_disk_image, debian_package };

// The disk image on macOS, a Debian package on Linux, else the program.
InstallerKind native_installer_kind();

// "FotowellUpdate" with ".exe", ".dmg" or ".deb".
std::string installer_file_name(InstallerKind kind);

// The last segment of the address's path in lower case, without query or
// fragment: "" for "https://host" or "https://host/dir/".
std::string url_file_name(const std::string& url);

// By the name of the announced or the final address, or by the media type.
bool is_debian_package(const std::string& announced_url, const DownloadedFile& file);

// An address whose name is another system's installer (.exe, .msi, .dmg,
// .pkg): not worth fetching on Linux.
bool names_foreign_installer(const std::string& url);

}  // namespace fotowell::desktop
