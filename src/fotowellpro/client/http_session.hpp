#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fotowellpro/client/cookie_jar.hpp"
#include "fotowellpro/client/header_map.hpp"
#include "fotowellpro/client/http_response.hpp"
#include "fotowellpro/client/http_transport.hpp"

namespace fotowellpro {

using FieldList = std::vector<std::pair<std::string, std::string>>;

struct RequestOptions {
    std::string method = "GET";
    std::string url;
    // Form-encoded and appended to the address's query.
    FieldList params;
    // Sent as an application/x-www-form-urlencoded body.
    std::optional<FieldList> form;
    // Laid over the session's default headers for this request only.
    HeaderMap headers;
    bool allow_redirects = true;
    // Leave the body unread so the caller can stream it.
    bool stream = false;
};

// The HTTP client's defaults that every new session starts with.
HeaderMap default_client_headers();

// A cookie jar, default headers and a timeout over a transport: what one
// logical client of the service holds. Redirects are followed here so that each
// hop sends and receives the cookies of its own host.
class HttpSession {
  public:
    static constexpr int kMaxRedirects = 30;

    explicit HttpSession(std::shared_ptr<HttpTransport> transport = nullptr);

    CookieJar cookies;
    HeaderMap headers = default_client_headers();
    std::optional<double> timeout;
    // Passed to every exchange: see HttpRequest::cancelled.
    std::shared_ptr<const std::atomic<bool>> cancelled;
    // Seconds since the epoch, for cookie expiry.
    std::function<double()> clock;

    HttpResponse request(const RequestOptions& options);
    HttpResponse get(const std::string& url, const FieldList& params = {},
                     bool allow_redirects = true, bool stream = false);
    HttpResponse post(const std::string& url, const FieldList& form, bool allow_redirects = true);
    HttpResponse head(const std::string& url, bool allow_redirects = false);

    // Ends the session's use; requests after it still work, as with a fresh one.
    void close() { closed_ = true; }
    bool closed() const { return closed_; }

    const std::shared_ptr<HttpTransport>& transport() const { return transport_; }

  private:
    std::shared_ptr<HttpTransport> transport_;
    bool closed_ = false;
};

}  // namespace fotowellpro
