#pragma once
// The local service as the desktop shell runs it: on 127.0.0.1, without
// per-request log lines, on a thread that ends with the process; the main
// window's folder dialog handed to it; its downloads stopped at the end.

#include <chrono>
#include <memory>

#include "app/local_service.hpp"
#include "desktop/window_toolkit.hpp"

namespace fotowell::desktop {

class ServiceHost {
  public:
    // options.request_log is ignored: the shell never logs requests.
    explicit ServiceHost(app::LocalService::Options options = {});
    ~ServiceHost();

    // Builds the service and binds its socket on 127.0.0.1:port (0: a port
    // the system picks), then serves on a background thread; answers the
    // bound port. Nothing else can take the port between choosing and
    // serving. Throws std::runtime_error when the service cannot be built (a
    // missing UI folder) or the port cannot be bound.
    int start_server(int port);

    // From now on the service's folder requests open the native dialog over
    // this window.
    void publish_window(WindowToolkit& toolkit, WindowId window);

    // Cancels running and queued downloads as their Cancel button would; true
    // when some run is still to end.
    bool stop_downloads();
    // True once every run has ended, false when the time ran out first.
    bool wait_for_downloads(std::chrono::milliseconds limit);

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace fotowell::desktop
