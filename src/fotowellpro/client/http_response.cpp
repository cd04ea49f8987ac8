/*
 * Hands out a body piecewise through read or whole through text, both drawing on one source. text
 * gathers the rest in content_, and read serves that before turning to the source. When the source
 * returns 0, it is released and complete_ keeps it from being asked again.
 */
#include "fotowellpro/client/http_response.hpp"

#include <algorithm>
#include <cstring>

namespace fotowellpro {

HttpResponse::HttpResponse(int status, std::string reason_phrase, std::string address,
                           std::vector<HeaderMap::Entry> headers_received,
                           std::unique_ptr<ResponseBody> body)
    : status_code(status),
      reason(std::move(reason_phrase)),
      url(std::move(address)),
      header_list(std::move(headers_received)),
      body_(std::move(body)),
      complete_(body_ == nullptr) {
    // Two lines of one name with values "a" and "b" become "a, b" here, while header_list keeps
    // them apart.
    for (const auto& [name, value] : header_list) {
        auto existing = headers.get(name);
        headers.set(name, existing ? *existing + ", " + value : value);
    }
}

bool HttpResponse::is_redirect() const {
    switch (status_code) {
        case 301:
        case 302:
        case 303:
        case 307:
        case 308:
            return headers.contains("Location");
        default:
            return false;
    }
}

std::size_t HttpResponse::read(char* buffer, std::size_t size) {
    if (content_read_ < content_.size()) {
        std::size_t count = std::min(size, content_.size() - content_read_);
        std::memcpy(buffer, content_.data() + content_read_, count);
        content_read_ += count;
        return count;
    }
    if (complete_)
        return 0;
    std::size_t count = body_->read(buffer, size);
    if (count == 0) {
        complete_ = true;
        body_.reset();
    }
    return count;
}

const std::string& HttpResponse::text() {
    // With 10 bytes gathered and 4 already handed out by read, the text is the last 6.
    if (content_read_ > 0) {
        content_.erase(0, content_read_);
        content_read_ = 0;
    }
    char chunk[65536];
    while (!complete_) {
        std::size_t count = body_->read(chunk, sizeof chunk);
        if (count == 0) {
            complete_ = true;
            body_.reset();
        } else {
            content_.append(chunk, count);
        }
    }
    return content_;
}

// Reading to the end, rather than dropping the body, lets a CurlExchange finish and return its
// handles to the pool.
void HttpResponse::discard() {
    content_.clear();
    content_read_ = 0;
    char chunk[65536];
    while (read(chunk, sizeof chunk) > 0) {
    }
}

}  // namespace fotowellpro
