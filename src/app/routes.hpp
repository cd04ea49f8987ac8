#pragma once

#include "app/router.hpp"

namespace fotowell::app {

class UiFiles;

// Everything a route may call; owned by the service.
struct Controllers {
    const UiFiles& ui;
};

// The service's whole route table.
void register_routes(Router& router, Controllers controllers);

}  // namespace fotowell::app
