#pragma once

#include "app/router.hpp"

namespace fotowell::app {

class UiFiles;
class JobsController;
class SettingsController;
class FilesController;
class SessionController;
class AppInfoController;
class LibraryController;

// Everything a route may call; owned by the service.
struct Controllers {
    const UiFiles& ui;
    JobsController& jobs;
    const SettingsController& settings;
    const FilesController& files;
    const SessionController& sessions;
    const AppInfoController& app_info;
    const LibraryController& library;
};

// The service's whole route table.
void register_routes(Router& router, Controllers controllers);

}  // namespace fotowell::app
