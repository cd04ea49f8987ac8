/*
 * Launches the fake as a child process and learns from its first two output lines where it
 * listens. The constructor blocks until both lines are read, so a constructed object has its port
 * and host map.
 */
#include "fake_instagram/fake_program.hpp"

#include <stdexcept>

namespace fotowell::fake_instagram {

using namespace std::chrono_literals;

FakeProgram::FakeProgram(const std::vector<std::string>& arguments)
    : process_(built_program("fake-instagram"), arguments, {}) {
    // The order is fixed: the port line first, then the map line, which gets only a short wait of
    // its own.
    const auto port_line = process_.read_line(10s);
    const auto map_line = process_.read_line(1s);
    if (!port_line || !port_line->starts_with("PORT ") || !map_line ||
        !map_line->starts_with("HOST_MAP "))
        throw std::runtime_error("fake-instagram announced no host map: " +
                                 port_line.value_or("(nothing)"));
    // 5 and 9 are the lengths of "PORT " and "HOST_MAP ", so "PORT 8080" gives 8080.
    port_ = std::stoi(port_line->substr(5));
    host_map_ = map_line->substr(9);
}

std::unique_ptr<FakeProgram> start_faulty_fake(const std::vector<std::string>& faults,
                                               std::vector<std::string> arguments) {
    for (const std::string& fault : faults)
        arguments.insert(arguments.end(), {"--fault", fault});
    return std::make_unique<FakeProgram>(arguments);
}

}  // namespace fotowell::fake_instagram
