#include "app/service_frame.hpp"

#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/api_error.hpp"
#include "app/http_json.hpp"
#include "app/request_guard.hpp"
#include "app/static_files.hpp"

namespace fotowell::app {

namespace {

std::optional<std::string> header(const httplib::Request& req, const char* name) {
    if (!req.has_header(name))
        return std::nullopt;
    return req.get_header_value(name);
}

void answer_error(httplib::Response& res, int status, const std::string& detail) {
    send_json(res, Json{{"detail", detail}}, status);
}

void answer_exception(httplib::Response& res, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiError& refused) {
        answer_error(res, refused.status(), refused.detail());
    } catch (const std::exception& failure) {
        answer_error(res, 500, failure.what());
    } catch (...) {
        answer_error(res, 500, "Internal Server Error");
    }
}

const char* framework_reason(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 416:
            return "Range Not Satisfiable";
        default:
            return "Request refused";
    }
}

// Every body the UI sends is a few hundred bytes of JSON.
constexpr std::size_t MAX_BODY_BYTES = 1024 * 1024;
constexpr std::size_t MAX_HEADERS = 100;
// Enough that clients which hold a connection without finishing a request
// (each for as long as it keeps sending) leave workers for the window.
constexpr std::size_t WORKER_THREADS = 32;

// A request refused before its body is read; none when it may go on. A body
// over the limit is the framework's to refuse: it reads and drops it piece by
// piece, so that the caller still receives its 413.
std::optional<std::pair<int, const char*>> oversized(const httplib::Request& req) {
    if (req.headers.size() > MAX_HEADERS)
        return std::pair{431, "Request Header Fields Too Large"};
    // The framework would keep a chunked body whole, whatever its size.
    if (req.has_header("Transfer-Encoding"))
        return std::pair{411, "Length Required"};
    return std::nullopt;
}

}  // namespace

void install_frame(httplib::Server& server, const Router& router, std::function<int()> port) {
    // One request per connection: the rest of a refused request's body is
    // never read as the next request, and no idle connection keeps a worker.
    server.set_keep_alive_max_count(1);
    server.set_payload_max_length(MAX_BODY_BYTES);
    server.new_task_queue = [] { return new httplib::ThreadPool(WORKER_THREADS); };
    server.set_pre_routing_handler([port](const httplib::Request& req, httplib::Response& res) {
        if (const auto refusal = oversized(req)) {
            answer_error(res, refusal->first, refusal->second);
            return httplib::Server::HandlerResponse::Handled;
        }
        const RequestGuard guard(port());
        if (guard.allows({req.method, req.path, header(req, "Host"), header(req, "Origin"),
                          header(req, "Sec-Fetch-Site")}))
            return httplib::Server::HandlerResponse::Unhandled;
        answer_error(res, 403, "Forbidden");
        return httplib::Server::HandlerResponse::Handled;
    });

    server.set_exception_handler([](const httplib::Request&, httplib::Response& res,
                                    std::exception_ptr error) { answer_exception(res, error); });

    // Handlers always answer with a body; an empty one at an error status is
    // the framework's own refusal of the path or method.
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [&router](const httplib::Request& req, httplib::Response& res) {
            if (!res.body.empty() || res.content_length_ > 0)
                return httplib::Server::HandlerResponse::Unhandled;
            if ((res.status == 400 || res.status == 404) &&
                router.refuses_method(req.method, req.path))
                answer_error(res, 405, "Method Not Allowed");
            else if (res.status == 404)
                answer_error(res, 404, "Not Found");
            else
                answer_error(res, res.status, framework_reason(res.status));
            return httplib::Server::HandlerResponse::Handled;
        }));

    server.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        apply_no_cache(req, res);
        apply_page_policy(req, res);
    });
}

void install_request_log(httplib::Server& server) {
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        static std::mutex output;
        std::lock_guard<std::mutex> lock(output);
        std::cout << "INFO:     " << req.remote_addr << ":" << req.remote_port << " - \""
                  << req.method << " " << req.target << " " << req.version << "\" " << res.status
                  << std::endl;
    });
}

}  // namespace fotowell::app
