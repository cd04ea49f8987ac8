/*
 * Downloads an installer, checks its SHA-256 digest and keeps its path for the hand-off after the
 * window loop. The public operations take operation_mutex_ and call the _locked methods, which
 * expect it to be held. state_mutex_ guards just the staged path and the relaunch flag, for
 * moments at a time, so the accessors do not wait for a running download. Where both are held,
 * operation_mutex_ comes first.
 */
#include "desktop/update_stager.hpp"

#include <algorithm>
#include <cctype>
#include <exception>

#include "fotowellpro/digest.hpp"

namespace fotowell::desktop {

namespace {

// Trims and lower-cases, since the digests are compared as exact text: " AB12\n" becomes "ab12".
std::string normalised_digest(const std::string& text) {
    auto first =
        std::find_if_not(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
    auto last = std::find_if_not(text.rbegin(), text.rend(), [](unsigned char c) {
                    return std::isspace(c);
                }).base();
    // For text of whitespace alone, first is the end and last the beginning; max turns that
    // reversed range into an empty one.
    std::string digest(first, std::max(first, last));
    for (char& c : digest)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return digest;
}

nlohmann::ordered_json failure(const std::string& message) {
    return {{"ok", false}, {"error", message}};
}

// "manual": the page offers the download page instead of another try.
nlohmann::ordered_json not_installable_here() {
    return {{"ok", false}, {"error", NOT_A_PACKAGE_FOR_THIS_SYSTEM}, {"manual", true}};
}

// Drops the error because the callers already have a failure to report.
void remove_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace

std::string installer_file_name() {
    return installer_file_name(native_installer_kind());
}

UpdateStager::UpdateStager(UpdateDownloader& downloader, std::function<void()> close_all_windows,
                           Options options)
    : downloader_(downloader),
      close_all_windows_(std::move(close_all_windows)),
      options_(std::move(options)) {}

nlohmann::ordered_json UpdateStager::download_update(const std::string& installer_url,
                                                     const std::string& sha256) {
    std::lock_guard lock(operation_mutex_);
    return download_locked(installer_url, sha256);
}

nlohmann::ordered_json UpdateStager::install_staged_update() {
    std::lock_guard lock(operation_mutex_);
    return install_locked();
}

nlohmann::ordered_json UpdateStager::apply_update(const std::string& installer_url,
                                                  const std::string& sha256) {
    // One lock spans both steps, so no other download can replace the file between them. Calling
    // the public methods instead would lock this non-recursive mutex twice.
    std::lock_guard lock(operation_mutex_);
    auto downloaded = download_locked(installer_url, sha256);
    if (!downloaded["ok"].get<bool>())
        return downloaded;
    return install_locked();
}

nlohmann::ordered_json UpdateStager::download_locked(const std::string& installer_url,
                                                     const std::string& sha256) {
    // Returns before anything is cleared, so an installer staged earlier stays staged.
    if (installer_url.empty())
        return failure("No installer URL configured.");
    // The download reuses the staged file's path: nothing stays staged while
    // a new file is being written there.
    set_staged(std::nullopt);
    const bool debian = options_.kind == InstallerKind::debian_package;
    // Decided from the address alone, which saves the transfer; the check after the download also
    // has the answer's final address and content type.
    if (debian && names_foreign_installer(installer_url))
        return not_installable_here();
    const auto target = options_.download_dir / options_.file_name;
    try {
        const DownloadedFile file = downloader_.download(installer_url, target);
        if (debian && !is_debian_package(installer_url, file)) {
            remove_quietly(target);
            return not_installable_here();
        }
        const std::string expected = normalised_digest(sha256);
        // A missing digest counts as a mismatch: nothing is staged unchecked.
        if (expected.empty() || fotowellpro::sha256_file_hex(target) != expected) {
            remove_quietly(target);
            return failure("Update failed verification and was discarded.");
        }
    } catch (const std::exception& error) {
        // A partial or unreadable file is never left to look like an installer.
        remove_quietly(target);
        return failure(error.what());
    }
    set_staged(target);
    return {{"ok", true}, {"staged", true}};
}

nlohmann::ordered_json UpdateStager::install_locked() {
    if (!staged_installer())
        return failure("No update has been downloaded yet.");
    {
        // Set before the windows close, because the hand-off may read it as soon as the loop ends.
        // The inner scope releases the mutex first, so that code run by the callback can use the
        // accessors.
        std::lock_guard lock(state_mutex_);
        relaunch_after_update_ = true;
    }
    try {
        close_all_windows_();
    } catch (const std::exception&) {
        // Windows that refuse to close are left; the user can still close them.
    }
    return {{"ok", true}};
}

void UpdateStager::set_staged(std::optional<std::filesystem::path> path) {
    std::lock_guard lock(state_mutex_);
    staged_installer_ = std::move(path);
}

// Returns a copy, which stays valid after the lock is released.
std::optional<std::filesystem::path> UpdateStager::staged_installer() const {
    std::lock_guard lock(state_mutex_);
    return staged_installer_;
}

bool UpdateStager::relaunch_after_update() const {
    std::lock_guard lock(state_mutex_);
    return relaunch_after_update_;
}

}  // namespace fotowell::desktop
