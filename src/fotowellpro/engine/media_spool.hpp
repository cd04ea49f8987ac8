#pragma once
#include <exception>
#include <optional>
#include <string>

#include "fotowellpro/client/http_response.hpp"

// A media answer written ahead, on a transfer thread, into the ".temp" file
// of the name it will be saved under; the download renames it in its own turn.

namespace fotowellpro {

struct SpooledMedia {
    // The name the answer is saved under; the body is in name + ".temp".
    std::string name;
    // Set when the transfer broke off after its head; the ".temp" file holds
    // what had arrived, as a direct download would have left it.
    std::exception_ptr error;
    // The folder made for the file, when it was missing: a file never saved
    // must not leave it behind.
    std::optional<std::string> made_folder;
};

// Streams response's body into the ".temp" file of the name served_file_name
// gives. Throws std::filesystem::filesystem_error when the file cannot be
// written.
SpooledMedia spool_response(HttpResponse& response, const std::string& base, const std::string& url,
                            bool force_windows_path);

// Removes what a spooled answer left on disk, for one never saved.
void discard_spooled(const SpooledMedia& spooled) noexcept;

}  // namespace fotowellpro
