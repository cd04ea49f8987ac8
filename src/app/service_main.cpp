// Standalone start of the local service: 127.0.0.1, port FOTOWELL_PORT or 8000.
#include <httplib.h>

#include <cstdlib>
#include <iostream>
#include <string>

int main() {
    const char* port_text = std::getenv("FOTOWELL_PORT");
    int port = port_text && *port_text ? std::atoi(port_text) : 8000;
    httplib::Server server;
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("Fotowell", "text/plain");
    });
    std::cout << "Fotowell service on http://127.0.0.1:" << port << "/" << std::endl;
    return server.listen("127.0.0.1", port) ? 0 : 1;
}
