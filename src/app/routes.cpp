/*
 * Binds the service's URL paths to the controllers. A handler takes its arguments from the JSON
 * body, the path or the query, hands them to a controller and sends the result as JSON; the page,
 * static files and file downloads pass the response on to be filled in instead. Handlers catch
 * nothing, so a refused body or a missing parameter rises to the server's exception handler, which
 * turns it into the error answer.
 */
#include "app/routes.hpp"

#include "app/api_error.hpp"
#include "app/app_info_controller.hpp"
#include "app/download_options.hpp"
#include "app/download_request.hpp"
#include "app/files_controller.hpp"
#include "app/http_json.hpp"
#include "app/jobs_controller.hpp"
#include "app/library_controller.hpp"
#include "app/session_controller.hpp"
#include "app/settings_controller.hpp"
#include "app/ui_files.hpp"

namespace fotowell::app {

namespace {

using Req = const httplib::Request&;
using Res = httplib::Response&;

// The record a body must fit, or 422 naming the field.
template <class Record>
Record body_as(Req req) {
    // Works for a type with a static from_body that takes a JsonBody. It runs while the
    // controller's argument is being built, so a refused body means the controller is not called.
    return Record::from_body(JsonBody(req.body));
}

// Tests presence only: "?folder=" passes and gives an empty text, while a query without the name
// throws.
std::string required_query(Req req, const char* name) {
    if (!req.has_param(name))
        throw invalid_body(std::string("Query parameter '") + name + "' is required");
    return req.get_param_value(name);
}

}  // namespace

// `c` holds references, and each capture copies those, not the controllers, so the controllers
// must outlive the server's routes.
void register_routes(Router& router, Controllers c) {
    // The capture takes one path segment, which path_param reads as the job id. "/api/jobs/7/log"
    // does not fit this pattern alone, so the longer routes below stay distinct from it.
    const std::string job = "/api/jobs/([^/]+)";

    router.get("/", [c](Req req, Res res) { c.ui.read_root(req, res); });
    // Unlike the job pattern, this capture may span slashes: "/static/a/b.js" yields "a/b.js".
    router.get("/static/(.*)", [c](Req req, Res res) { c.ui.serve_static(req, res); });
    router.post("/api/auth", [c](Req req, Res res) {
        send_json(res, c.sessions.authenticate(body_as<AuthRequest>(req)));
    });
    router.get("/api/update-check",
               [c](Req, Res res) { send_json(res, c.app_info.update_check()); });
    router.post("/api/select-folder",
                [c](Req, Res res) { send_json(res, c.files.select_folder()); });
    router.post("/api/open-folder", [c](Req req, Res res) {
        send_json(res, c.files.open_folder(body_as<OpenFolderRequest>(req)));
    });
    router.post("/api/disconnect", [c](Req req, Res res) {
        send_json(res, c.sessions.disconnect(body_as<DisconnectRequest>(req)));
    });
    router.get("/api/session-status/([^/]+)", [c](Req req, Res res) {
        send_json(res, c.sessions.session_status(path_param(req)));
    });
    router.get("/api/settings", [c](Req, Res res) { send_json(res, c.settings.get_settings()); });
    router.post("/api/settings", [c](Req req, Res res) {
        send_json(res, c.settings.update_settings(body_as<SettingsUpdateRequest>(req)));
    });
    router.get("/api/app-info", [c](Req, Res res) { send_json(res, c.app_info.app_info()); });
    router.get("/api/download-options",
               [](Req, Res res) { send_json(res, download_options_json()); });
    router.post("/api/download", [c](Req req, Res res) {
        send_json(res, c.jobs.start_download(body_as<DownloadRequest>(req)));
    });
    // Pollers ask without logs and fetch new log lines by job; other clients
    // get the whole list as always.
    router.get("/api/jobs", [c](Req req, Res res) {
        // An absent parameter reads as an empty text, so only the exact value "0" selects the
        // summaries; "logs=1" still gets the full list.
        if (req.get_param_value("logs") == "0")
            send_json(res, c.jobs.list_job_summaries());
        else
            send_json_text(res, c.jobs.list_jobs());
    });
    // Without "from" the controller receives an empty text, not an error.
    router.get(job + "/log", [c](Req req, Res res) {
        send_json(res, c.jobs.job_log(path_param(req), req.get_param_value("from")));
    });
    router.get(job,
               [c](Req req, Res res) { send_json_text(res, c.jobs.get_job(path_param(req))); });
    router.post(job + "/cancel",
                [c](Req req, Res res) { send_json(res, c.jobs.cancel_job(path_param(req))); });
    router.post(job + "/resume",
                [c](Req req, Res res) { send_json(res, c.jobs.resume_job(path_param(req))); });
    // Shares its pattern with the GET route above. A POST to "/api/jobs/7" fits the path but
    // neither method, which makes refuses_method true and the answer 405.
    router.del(job, [c](Req req, Res res) { send_json(res, c.jobs.delete_job(path_param(req))); });
    router.post(job + "/clear-logs",
                [c](Req req, Res res) { send_json(res, c.jobs.clear_job_logs(path_param(req))); });
    // No POST route exists for a bare job path, so "clear" is not taken for a job id here. Adding
    // one above this line would catch the request first.
    router.post("/api/jobs/clear", [c](Req, Res res) { send_json(res, c.jobs.clear_jobs()); });
    router.get("/api/files",
               [c](Req, Res res) { send_json(res, c.files.list_downloaded_files()); });
    router.get("/api/library/folders", [c](Req, Res res) { send_json(res, c.library.folders()); });
    router.get("/api/library/posts", [c](Req req, Res res) {
        // Only the folder is required; offset, limit and q arrive as raw texts, empty when absent.
        send_json(res, c.library.posts(required_query(req, "folder"), req.get_param_value("offset"),
                                       req.get_param_value("limit"), req.get_param_value("q")));
    });
    router.get("/api/download-file",
               [c](Req req, Res res) { c.files.download_file(required_query(req, "path"), res); });
}

}  // namespace fotowell::app
