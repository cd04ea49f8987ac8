// The desktop program: the local service, the main window over it with the
// bridge, and once the window has closed the stop of running downloads and
// the update hand-off.
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/command_line.hpp"
#include "desktop/clock.hpp"
#include "desktop/desktop_api.hpp"
#include "desktop/external_opener.hpp"
#include "desktop/gtk_toolkit.hpp"
#include "desktop/installer_handoff.hpp"
#include "desktop/launcher.hpp"
#include "desktop/login_window.hpp"
#include "desktop/service_host.hpp"
#include "desktop/update_downloader.hpp"
#include "desktop/update_stager.hpp"

int main(int argc, char** argv) {
    using namespace fotowell::desktop;
    // Before the toolkit, which needs a display and takes options of its own.
    const fotowell::app::ProgramHelp help{
        "fotowell", "Opens the Fotowell window: saves Instagram profiles and hashtags to disk.\n"};
    if (auto status = fotowell::app::handle_command_line(argc, argv, help, std::cout, std::cerr))
        return *status;
    // Named here, not after argv[0]: the menu entry's StartupWMClass, the
    // Wayland app id (the desktop file's name) and the icon depend on them.
    g_set_prgname("fotowell");
    gtk_init(&argc, &argv);
    gdk_set_program_class("Fotowell");
    gtk_window_set_default_icon_name("fotowell");
    // A peer that hangs up mid-answer is an error on that socket, not our end.
    std::signal(SIGPIPE, SIG_IGN);

    fotowell::app::LocalService::Options service_options;
    service_options.runtime = fotowell::app::RuntimeOptions::from_environment();
    const fotowellpro::HostMap& host_map = service_options.runtime.host_map;

    GtkWebToolkit toolkit;
    SystemClock clock;
    CurlUpdateDownloader downloader(host_map);
    UpdateStager updates(downloader, [&toolkit] { close_all_windows(toolkit); });
    DesktopApi api(
        open_in_browser, [&] { return run_login_window(toolkit, clock, {}, host_map); }, updates);
    SystemProcessLauncher launcher;
    InstallerHandoff handoff(launcher, HandoffPlatform::current());
    auto* service = new ServiceHost(service_options);  // lives as long as the process

    int status = run_shell({
        .toolkit = toolkit,
        .bridge = api,
        // Any free port unless one is set.
        .start_server =
            [service, &runtime = service_options.runtime] {
                return service->start_server(runtime.port_or(0));
            },
        .wait_for_server = [](int port) { return wait_for_server(port); },
        .publish_window = [&](WindowId id) { service->publish_window(toolkit, id); },
        .open_elsewhere = [](const std::string& url) { open_in_browser(url); },
        .stop_downloads = [service] { return service->stop_downloads(); },
        .wait_for_downloads =
            [service](std::chrono::milliseconds limit) {
                return service->wait_for_downloads(limit);
            },
        .hand_off =
            [&] { handoff.hand_off(updates.staged_installer(), updates.relaunch_after_update()); },
    });
    // The service, its jobs and any bridge call still waiting end with the
    // process, wherever they are; nothing is torn down under their feet.
    std::fflush(nullptr);
    std::_Exit(status);
}
