#pragma once

#include <httplib.h>

#include <optional>
#include <string>

#include "fotowellpro/json.hpp"

namespace fotowell::app {

using Json = fotowellpro::Json;

// Answers `value` as UTF-8 JSON; invalid UTF-8 (odd file names) is replaced,
// never a reason to fail the answer.
void send_json(httplib::Response& res, const Json& value, int status = 200);
// Answers text that already is valid UTF-8 JSON.
void send_json_text(httplib::Response& res, std::string text, int status = 200);

// A query parameter's text as a whole number of 0 or more; "" gives the
// fallback, anything else is refused with 422 naming the parameter.
std::size_t query_whole_number(const std::string& text, const char* name, std::size_t fallback);

// A request body read as a JSON object. Every accessor names the field it
// rejects (status 422); unknown fields are ignored and missing ones defaulted.
class JsonBody {
  public:
    explicit JsonBody(const std::string& body);

    std::string required_text(const char* field) const;
    std::optional<std::string> optional_text(const char* field) const;  // null or missing: none
    std::string text(const char* field, const std::string& fallback) const;
    bool boolean(const char* field, bool fallback) const;
    // An integer from min to max.
    int whole_number(const char* field, int fallback, int min, int max) const;
    // An object of names to booleans, or none for null or missing.
    std::optional<Json> optional_flag_map(const char* field) const;

  private:
    const Json* find(const char* field) const;
    Json object_;
};

}  // namespace fotowell::app
