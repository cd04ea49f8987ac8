#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fotowell::bench {

// Fetches the media addresses the engine walked, from origin, one after
// another in one curl process (so with a reused connection), into a fresh
// folder. Returns the seconds taken, or -1 when curl failed.
double sequential_curl_seconds(const std::string& origin, const std::vector<std::string>& urls,
                               const std::filesystem::path& folder);

}  // namespace fotowell::bench
