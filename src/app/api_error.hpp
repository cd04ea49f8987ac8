#pragma once

#include <stdexcept>
#include <string>

namespace fotowell::app {

// The one error a handler throws to refuse a request; the frame turns it into
// the {"detail": ...} answer with this status.
class ApiError : public std::runtime_error {
  public:
    ApiError(int status, const std::string& detail) : std::runtime_error(detail), status_(status) {}
    int status() const noexcept { return status_; }
    const char* detail() const noexcept { return what(); }

  private:
    int status_;
};

// A body that does not fit the request record: refused before any handler work.
inline ApiError invalid_body(const std::string& detail) {
    return ApiError(422, detail);
}

}  // namespace fotowell::app
