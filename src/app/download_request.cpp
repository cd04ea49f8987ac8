/*
 * Turns a download request into JSON and back. The option fields go through the tables in both
 * directions under the same names, while the text fields are listed by hand and must be kept in
 * step in from_body and to_json.
 */
#include "app/download_request.hpp"

#include "app/download_options.hpp"

namespace fotowell::app {

DownloadRequest::DownloadRequest() {
    apply_option_defaults(*this);
}

// Starts from a request filled with defaults, which is where the fallback for dirname_pattern
// comes from. The target is the one field read as required.
DownloadRequest DownloadRequest::from_body(const JsonBody& body) {
    DownloadRequest request;
    request.username = body.optional_text("username");
    request.target = body.required_text("target");
    request.target_type = body.optional_text("target_type");
    for (const DownloadOption& option : download_options())
        request.*option.field = body.boolean(option.name, option.default_value);
    for (const DownloadNumberOption& option : download_number_options())
        request.*option.field =
            body.whole_number(option.name, option.default_value, option.min, option.max);
    request.dirname_pattern = body.text("dirname_pattern", request.dirname_pattern);
    request.download_dir = body.optional_text("download_dir");
    return request;
}

Json DownloadRequest::to_json() const {
    // An absent text is written as null, so its key is still present in the stored body.
    auto optional = [](const std::optional<std::string>& text) {
        return text ? Json(*text) : Json(nullptr);
    };
    Json body{{"username", optional(username)},
              {"target", target},
              {"target_type", optional(target_type)}};
    for (const DownloadOption& option : download_options())
        body[option.name] = this->*option.field;
    for (const DownloadNumberOption& option : download_number_options())
        body[option.name] = this->*option.field;
    body["dirname_pattern"] = dirname_pattern;
    body["download_dir"] = optional(download_dir);
    return body;
}

}  // namespace fotowell::app
