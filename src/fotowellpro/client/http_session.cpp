/*
 * Sends HTTP requests through a transport and keeps the cookies, default headers and timeout that
 * successive requests share. The shorthand calls get, post and head fill in a RequestOptions and
 * hand it to request, which follows redirects itself. Each hop there builds a fresh HttpRequest,
 * adds the cookies for that hop's address and stores the cookies of the answer before deciding
 * whether to go on.
 */
#include "fotowellpro/client/http_session.hpp"

#include <chrono>

#include "fotowellpro/client/url_parts.hpp"
#include "fotowellpro/url_encoding.hpp"
#include "fotowellpro/version.hpp"

namespace fotowellpro {

namespace {

double system_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Addresses come from answers too (media addresses, a redirect's Location):
// one without a scheme or a host is a failure of that request, not of the
// program.
UrlParts parse_request_url(std::string_view url) {
    try {
        return parse_http_url(url);
    } catch (const std::invalid_argument& error) {
        throw TransportError(error.what());
    }
}

}  // namespace

HeaderMap default_client_headers() {
    return HeaderMap{{"User-Agent", std::string("fotowellpro/") + ENGINE_VERSION},
                     {"Accept-Encoding", "gzip, deflate"},
                     {"Accept", "*/*"},
                     {"Connection", "keep-alive"}};
}

// The clock starts as the system clock but is a public member, so it can be replaced to control
// cookie expiry.
HttpSession::HttpSession(std::shared_ptr<HttpTransport> transport)
    : clock(system_now), transport_(transport ? std::move(transport) : default_transport()) {}

HttpResponse HttpSession::request(const RequestOptions& options) {
    std::string method = options.method;
    // Parameters join the address once, before the loop; a redirect's target is taken as given, so
    // they are not appended again.
    std::string url = append_query(options.url, encode_form(options.params));
    std::optional<std::string> body;
    if (options.form)
        body = encode_form(*options.form);
    bool keep_authorization = true;
    for (int redirects = 0;; ++redirects) {
        UrlParts parts = parse_request_url(url);
        HttpRequest request;
        request.method = method;
        request.url = url;
        request.headers = headers;
        request.headers.update(options.headers);
        // The flag never turns true again, so a chain that comes back to the first host still goes
        // on without the header.
        if (!keep_authorization)
            request.headers.erase("Authorization");
        if (body && !request.headers.contains("Content-Type"))
            request.headers.set("Content-Type", "application/x-www-form-urlencoded");
        request.body = body;
        request.timeout = timeout;
        request.cancelled = cancelled;
        double now = clock();
        if (std::string cookie = cookies.header_for(parts, now); !cookie.empty())
            request.headers.set("Cookie", cookie);

        HttpResponse response = transport_->send(request);
        // Cookies are stored before the redirect check, so the next hop sees them, and so does a
        // caller that asked for the redirect itself.
        for (const auto& [name, value] : response.header_list)
            if (iequals(name, "Set-Cookie"))
                cookies.set_from_header(value, parts, clock());

        if (!options.allow_redirects || !response.is_redirect()) {
            // Reading the text here pulls in the whole body, so a broken transfer fails inside
            // request and not at the caller's first read.
            if (!options.stream)
                response.text();
            return response;
        }
        // The count starts at 0 and is tested after the answer: the 31st redirect answer throws,
        // so one call sends at most 31 requests.
        if (redirects >= kMaxRedirects)
            throw TransportError("Exceeded " + std::to_string(kMaxRedirects) + " redirects.");
        response.discard();
        std::string next = resolve_url(parts, *response.header("Location"));
        int status = response.status_code;
        // A POST answered with 301, 302 or 303 goes on as a GET without its body, while a HEAD
        // stays a HEAD. Other redirect codes keep both method and body.
        if ((status == 303 && method != "HEAD") ||
            ((status == 301 || status == 302) && method == "POST")) {
            method = "GET";
            body.reset();
        }
        if (parse_request_url(next).host != parts.host)
            keep_authorization = false;  // credentials stay with the host they were meant for
        url = std::move(next);
    }
}

HttpResponse HttpSession::get(const std::string& url, const FieldList& params, bool allow_redirects,
                              bool stream) {
    RequestOptions options;
    options.url = url;
    options.params = params;
    options.allow_redirects = allow_redirects;
    options.stream = stream;
    return request(options);
}

HttpResponse HttpSession::post(const std::string& url, const FieldList& form,
                               bool allow_redirects) {
    RequestOptions options;
    options.method = "POST";
    options.url = url;
    options.form = form;
    options.allow_redirects = allow_redirects;
    return request(options);
}

HttpResponse HttpSession::head(const std::string& url, bool allow_redirects) {
    RequestOptions options;
    options.method = "HEAD";
    options.url = url;
    options.allow_redirects = allow_redirects;
    return request(options);
}

}  // namespace fotowellpro
