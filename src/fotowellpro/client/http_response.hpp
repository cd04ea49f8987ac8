#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fotowellpro/client/header_map.hpp"
#include "fotowellpro/exceptions.hpp"

namespace fotowellpro {

// A failure of the HTTP client itself: connection refused or reset, time-out,
// malformed or truncated response, too many redirects. Deliberately outside
// the engine tree: callers decide what a transport failure means to them.
class TransportError : public Error {
  public:
    explicit TransportError(const std::string& message, bool timed_out = false)
        : Error(message), timed_out_(timed_out) {}
    const char* type_name() const noexcept override { return "TransportError"; }
    bool timed_out() const noexcept { return timed_out_; }

  private:
    bool timed_out_;
};

// The body of a response that is read as it arrives.
class ResponseBody {
  public:
    virtual ~ResponseBody() = default;
    // Copies up to size bytes; 0 means the body is complete. Throws
    // TransportError when the transfer breaks off.
    virtual std::size_t read(char* buffer, std::size_t size) = 0;
};

class HttpResponse {
  public:
    HttpResponse() = default;
    HttpResponse(int status, std::string reason, std::string url,
                 std::vector<HeaderMap::Entry> header_list, std::unique_ptr<ResponseBody> body);
    HttpResponse(HttpResponse&&) noexcept = default;
    HttpResponse& operator=(HttpResponse&&) noexcept = default;

    int status_code = 0;
    std::string reason;
    // The canonical address that answered (after redirects).
    std::string url;
    // Every header line as received, in order.
    std::vector<HeaderMap::Entry> header_list;
    // Lookup view; repeated names are joined with ", ".
    HeaderMap headers;

    std::optional<std::string> header(std::string_view name) const { return headers.get(name); }
    bool is_redirect() const;

    // Streams the part of the body not yet read.
    std::size_t read(char* buffer, std::size_t size);
    // Reads the rest of the body and returns all of it that read() has not
    // handed out; later calls return the same text.
    const std::string& text();
    // Reads and drops what is left of the body.
    void discard();

  private:
    std::unique_ptr<ResponseBody> body_;
    std::string content_;
    std::size_t content_read_ = 0;  // bytes of content_ already handed out by read()
    bool complete_ = false;
};

}  // namespace fotowellpro
