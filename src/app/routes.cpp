#include "app/routes.hpp"

#include "app/ui_files.hpp"

namespace fotowell::app {

void register_routes(Router& router, Controllers c) {
    using Req = const httplib::Request&;
    using Res = httplib::Response&;

    router.get("/", [&ui = c.ui](Req req, Res res) { ui.read_root(req, res); });
    router.get("/static/(.*)", [&ui = c.ui](Req req, Res res) { ui.serve_static(req, res); });
}

}  // namespace fotowell::app
