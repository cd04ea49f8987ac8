#pragma once
// The local service as the desktop shell runs it: on 127.0.0.1 and a port of
// the launcher's choosing, without per-request log lines, on a thread that
// ends with the process; and the main window's folder dialog handed to it.

#include <memory>

#include "desktop/window_toolkit.hpp"

namespace fotowell::desktop {

class ServiceHost {
  public:
    ServiceHost();
    ~ServiceHost();

    // Builds the service and starts serving on a background thread; returns
    // at once. Failures (a port taken meanwhile, a missing UI folder) are
    // printed, and the window's wait then runs out.
    void start_server(int port);

    // From now on the service's folder requests open the native dialog over
    // this window.
    void publish_window(WindowToolkit& toolkit, WindowId window);

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace fotowell::desktop
