/*
 * Picks the installer format for the platform the program is compiled for, and tells formats apart
 * by download address and media type. url_file_name reduces an address to a lower-case last
 * segment, and both is_debian_package and names_foreign_installer test extensions on that result,
 * so letter case, queries and directories do not affect them. The functions share no changing
 * state and can be called in any order.
 */
#include "desktop/installer_kind.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace fotowell::desktop {

namespace {

std::string lower(std::string text) {
    // The cast matters: std::tolower is undefined for negative values, which a plain char can hold
    // for non-ASCII bytes.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Drops parameters and outer blanks: " Application/X-Deb ; q=1" becomes "application/x-deb". A
// blank or empty header gives "", which matches none of the listed types.
std::string media_type(const std::string& content_type) {
    std::string type = content_type.substr(0, content_type.find(';'));
    const auto first = type.find_first_not_of(" \t");
    const auto last = type.find_last_not_of(" \t");
    return first == std::string::npos ? "" : lower(type.substr(first, last - first + 1));
}

}  // namespace

InstallerKind native_installer_kind() {
#if defined(__APPLE__)
    return InstallerKind::mac_disk_image;
#elif defined(__linux__)
    return InstallerKind::debian_package;
#else
    return InstallerKind::windows_program;
#endif
}

std::string installer_file_name(InstallerKind kind) {
    switch (kind) {
        case InstallerKind::mac_disk_image:
            return "FotowellUpdate.dmg";
        case InstallerKind::debian_package:
            return "FotowellUpdate.deb";
        case InstallerKind::windows_program:
            break;
    }
    return "FotowellUpdate.exe";
}

std::string url_file_name(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    if (const auto scheme = path.find("://"); scheme != std::string::npos) {
        // The search starts after "://", so the scheme's own slashes are not taken for the path
        // and a bare host never passes for a file name.
        const auto slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? "" : path.substr(slash);
    }
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is kept.
    return lower(path.substr(path.rfind('/') + 1));
}

bool is_debian_package(const std::string& announced_url, const DownloadedFile& file) {
    static const std::array<const char*, 3> types = {"application/vnd.debian.binary-package",
                                                     "application/x-debian-package",
                                                     "application/x-deb"};
    const std::string type = media_type(file.content_type);
    return url_file_name(announced_url).ends_with(".deb") ||
           url_file_name(file.url).ends_with(".deb") ||
           std::find(types.begin(), types.end(), type) != types.end();
}

bool names_foreign_installer(const std::string& url) {
    const std::string name = url_file_name(url);
    for (const char* extension : {".exe", ".msi", ".dmg", ".pkg"})
        if (name.ends_with(extension))
            return true;
    return false;
}

}  // namespace fotowell::desktop
