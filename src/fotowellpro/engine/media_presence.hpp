#pragma once
#include <string>

#include "fotowellpro/client/context.hpp"

// Whether a media file is already saved. A power loss can leave a renamed
// file empty under its final name; such a file counts as missing, so the next
// run fetches it again instead of skipping it for ever.

namespace fotowellpro {

enum class MediaFileState { missing, empty, present };

// Throws std::filesystem::filesystem_error when the name cannot be examined.
MediaFileState media_file_state(const std::string& path);

bool media_file_present(const std::string& path);

// Whether path is on disk with content; if so, the progress line says so.
bool exists_noting(FotowellProContext& context, const std::string& path);

// The same, also saying when an empty file is fetched again.
bool media_present_noting(FotowellProContext& context, const std::string& path);

// The line that says an empty file under path is fetched again.
void note_empty_media(FotowellProContext& context, const std::string& path);

}  // namespace fotowellpro
