#pragma once
#include <string>

#include "fotowellpro/timeutil.hpp"

namespace fotowellpro {

// Access time now, modification time the given instant (a naive value counts
// as UTC). Throws std::filesystem::filesystem_error naming the file.
void set_file_times(const std::string& filename, const DateTime& mtime);

}  // namespace fotowellpro
