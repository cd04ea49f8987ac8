/*
 * Writes JSON answers and reads JSON input for the HTTP handlers. A JsonBody parses the whole
 * request once in its constructor; its accessors then look fields up through find and check the
 * type before converting. Whatever does not fit is thrown as invalid_body, so a handler that gets
 * a value back needs no type check of its own.
 */
#include "app/http_json.hpp"

#include <charconv>

#include "app/api_error.hpp"

namespace fotowell::app {

void send_json(httplib::Response& res, const Json& value, int status) {
    res.status = status;
    // -1 keeps the text on one line and false leaves non-ASCII characters unescaped. The library's
    // default error handler would throw on an invalid byte.
    res.set_content(value.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

void send_json_text(httplib::Response& res, std::string text, int status) {
    res.status = status;
    // Moved, not copied as set_content would: job listings run to megabytes.
    res.body = std::move(text);
    // Setting the body directly bypasses set_content, so the type has to be given here.
    res.set_header("Content-Type", "application/json");
}

std::size_t query_whole_number(const std::string& text, const char* name, std::size_t fallback) {
    if (text.empty())
        return fallback;
    std::size_t value = 0;
    // from_chars stops at the first character it cannot use, so "12a" gives 12 with `end` short of
    // the text's end and is refused below. A sign, a leading space or a number too large for
    // size_t is refused as well.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw invalid_body(std::string("Query parameter '") + name +
                           "' must be a whole number of 0 or more");
    return value;
}

namespace {

std::string quoted(const char* field) {
    return std::string("'") + field + "'";
}

}  // namespace

JsonBody::JsonBody(const std::string& body) {
    try {
        object_ = fotowellpro::parse_json(body);
    } catch (const fotowellpro::JsonDecodeError& error) {
        throw invalid_body(std::string("Request body is not valid JSON: ") + error.what());
    }
    // Without this test an array would pass for an object with every field missing, since find on
    // it matches nothing.
    if (!object_.is_object())
        throw invalid_body("Request body must be a JSON object");
}

// nullptr means the field is absent; an explicit null gives a pointer to a null value, which each
// accessor treats in its own way. The pointer leads into object_ and is valid only as long as this
// body.
const Json* JsonBody::find(const char* field) const {
    auto it = object_.find(field);
    return it == object_.end() ? nullptr : &*it;
}

std::string JsonBody::required_text(const char* field) const {
    const Json* value = find(field);
    if (!value)
        throw invalid_body("Field " + quoted(field) + " is required");
    if (!value->is_string())
        throw invalid_body("Field " + quoted(field) + " must be text");
    return value->get<std::string>();
}

std::optional<std::string> JsonBody::optional_text(const char* field) const {
    const Json* value = find(field);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_string())
        throw invalid_body("Field " + quoted(field) + " must be text or null");
    return value->get<std::string>();
}

// Only a missing field gives the fallback; unlike in optional_text, an explicit null is refused.
std::string JsonBody::text(const char* field, const std::string& fallback) const {
    const Json* value = find(field);
    if (!value)
        return fallback;
    if (!value->is_string())
        throw invalid_body("Field " + quoted(field) + " must be text");
    return value->get<std::string>();
}

bool JsonBody::boolean(const char* field, bool fallback) const {
    const Json* value = find(field);
    if (!value)
        return fallback;
    if (!value->is_boolean())
        throw invalid_body("Field " + quoted(field) + " must be true or false");
    return value->get<bool>();
}

int JsonBody::whole_number(const char* field, int fallback, int min, int max) const {
    const Json* value = find(field);
    if (!value)
        return fallback;
    // 3.0 is refused, being stored as a float. The range is tested in 64 bits, before narrowing:
    // 4294967297 would otherwise turn into 1. The fallback is not tested against the range.
    if (!value->is_number_integer() || value->get<std::int64_t>() < min ||
        value->get<std::int64_t>() > max)
        throw invalid_body("Field " + quoted(field) + " must be a whole number from " +
                           std::to_string(min) + " to " + std::to_string(max));
    return static_cast<int>(value->get<std::int64_t>());
}

std::optional<Json> JsonBody::optional_flag_map(const char* field) const {
    const Json* value = find(field);
    if (!value || value->is_null())
        return std::nullopt;
    // An empty object passes, as it holds no value that is not a boolean.
    bool all_flags = value->is_object();
    if (all_flags)
        for (const auto& item : value->items())
            all_flags = all_flags && item.value().is_boolean();
    if (!all_flags)
        throw invalid_body("Field " + quoted(field) +
                           " must be an object of names to true or false, or null");
    return *value;
}

}  // namespace fotowell::app
