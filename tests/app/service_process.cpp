/*
 * Launches the service program from the build folder as a child process, then lets a test wait
 * until its root page answers or end it abruptly.
 */
#include "service_process.hpp"

#include <httplib.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace fotowell::testing {

ServiceProcess::ServiceProcess(const std::map<std::string, std::string>& env,
                               const std::filesystem::path& output_file)
    : process_(std::filesystem::path(FOTOWELL_BINARY_DIR) / "bin" / "fotowell-service", {}, env,
               output_file) {}

bool ServiceProcess::wait_ready(int port) const {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(std::chrono::milliseconds(200));
    // A hundred tries with 50 ms pauses allow about five seconds for startup when connections are
    // refused at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (auto res = client.Get("/"); res && res->status == 200)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void ServiceProcess::kill_now() {
    ::kill(process_.pid(), SIGKILL);
    process_.wait_for_exit(std::chrono::seconds(5));
}

}  // namespace fotowell::testing
