/*
 * Writes a curl config with one url and output pair per address, then times a single curl process
 * working through it.
 */
#include "sequential_curl.hpp"

#include <cstdlib>
#include <fstream>

#include "engine_run.hpp"

namespace fs = std::filesystem;

namespace fotowell::bench {

double sequential_curl_seconds(const std::string& origin, const std::vector<std::string>& urls,
                               const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path config = folder / "urls.cfg";
    {
        // The inner scope closes the stream, so the config is completely written before curl reads
        // it.
        std::ofstream out(config);
        // Keeps each address from "/v/" on and puts origin before it; an address without that part
        // makes substr throw.
        for (std::size_t i = 0; i < urls.size(); ++i)
            out << "url = \"" << origin << urls[i].substr(urls[i].find("/v/")) << "\"\noutput = \""
                << (folder / std::to_string(i)).string() << "\"\n";
    }
    const auto start = std::chrono::steady_clock::now();
    const std::string command = "curl -s -f -K '" + config.string() + "'";
    if (std::system(command.c_str()) != 0)
        return -1;
    return seconds_since(start);
}

}  // namespace fotowell::bench
