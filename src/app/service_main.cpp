// Standalone start of the local service: 127.0.0.1, port FOTOWELL_PORT or 8000,
// one log line per request.
#include <exception>
#include <iostream>
#include <string>

#include "app/command_line.hpp"
#include "app/local_service.hpp"

int main(int argc, char** argv) {
    const fotowell::app::ProgramHelp help{
        "fotowell-service",
        "Serves the Fotowell web UI and its API on 127.0.0.1, port FOTOWELL_PORT\n"
        "(default 8000), until it is stopped.\n"};
    // A returned status means the arguments have settled the run, so the program ends here before
    // it opens a port.
    if (auto status = fotowell::app::handle_command_line(argc, argv, help, std::cout, std::cerr))
        return *status;
    try {
        fotowell::app::LocalService::Options options;
        options.runtime = fotowell::app::RuntimeOptions::from_environment();
        // Held in a variable because bind and both messages below need the same number; 8000
        // applies when the options hold no port.
        const int port = options.runtime.port_or(8000);
        fotowell::app::LocalService service(options);
        if (service.bind("127.0.0.1", port) < 0) {
            std::cerr << "Cannot listen on 127.0.0.1:" << port << std::endl;
            return 1;
        }
        // Printed after bind has succeeded and before listen starts, so the address is not
        // announced when the port could not be had.
        std::cout << "Fotowell service on http://127.0.0.1:" << port << "/" << std::endl;
        service.listen();
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
        return 1;
    }
    return 0;
}
