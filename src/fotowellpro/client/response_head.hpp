#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fotowellpro/client/header_map.hpp"

namespace fotowellpro {

// The status line and header lines of an answer, fed one line at a time as
// libcurl hands them over: "HTTP/1.1 404 Not Found" with names as the server
// spelled them, or "HTTP/2 404" without a reason phrase and with names in
// lower case. Interim 1xx answers are dropped.
class ResponseHead {
  public:
    enum class Fed { more, complete, too_many_lines };

    // max_lines: header lines one answer may carry.
    explicit ResponseHead(int max_lines) : max_lines_(max_lines) {}
    int max_lines() const { return max_lines_; }

    // Takes one line, with or without its line end.
    Fed feed(std::string_view line);

    bool complete() const { return complete_; }
    int status() const { return status_; }
    // HTTP/2 and later send none; the standard phrase stands in for it, so
    // messages read as they would over HTTP/1.1.
    const std::string& reason() const { return reason_; }
    std::vector<HeaderMap::Entry> take_headers() { return std::move(headers_); }

  private:
    void start(std::string_view status_line);

    int max_lines_;
    int lines_ = 0;
    int status_ = 0;
    bool complete_ = false;
    std::string reason_;
    std::vector<HeaderMap::Entry> headers_;
};

// "Not Found" for 404; empty for a code without a standard phrase.
std::string_view standard_reason_phrase(int status);

}  // namespace fotowellpro
