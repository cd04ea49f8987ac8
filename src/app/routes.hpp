#pragma once

#include "app/router.hpp"

namespace fotowell::app {

class UiFiles;
class JobsController;
class SettingsController;
class FilesController;

// Everything a route may call; owned by the service.
struct Controllers {
    const UiFiles& ui;
    JobsController& jobs;
    const SettingsController& settings;
    const FilesController& files;
};

// The service's whole route table.
void register_routes(Router& router, Controllers controllers);

}  // namespace fotowell::app
