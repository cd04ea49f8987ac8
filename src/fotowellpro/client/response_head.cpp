/*
 * Builds the head of an HTTP answer from single lines. A status line makes feed call start, which
 * drops what an earlier answer left behind; the lines after it become headers until a blank line
 * ends the head. The caller goes on feeding while it gets Fed::more and can then read the status
 * and reason and take the headers.
 */
#include "fotowellpro/client/response_head.hpp"

#include <charconv>

namespace fotowellpro {

namespace {

std::string_view trim_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

}  // namespace

ResponseHead::Fed ResponseHead::feed(std::string_view line) {
    line = trim_line_end(line);
    if (line.starts_with("HTTP/")) {
        start(line);
    } else if (line.empty()) {
        // The blank line after an interim answer such as 100 does not complete the head; the next
        // status line then clears that answer's headers. Once set, the flag lasts until another
        // status line.
        complete_ = complete_ || status_ >= 200;
    } else if (++lines_ > max_lines_) {
        return Fed::too_many_lines;
    } else if ((line.front() == ' ' || line.front() == '\t') && !headers_.empty()) {
        // A line starting with a blank continues the previous header's value. Its first character
        // is replaced by one space, so "a" followed by a tab and "b" becomes "a b". It counts
        // towards max_lines_ too.
        headers_.back().second += " " + std::string(line.substr(1));
    } else {
        const auto colon = line.find(':');
        // Without a colon, substr takes the whole line as the name and the value stays empty.
        std::string_view name = line.substr(0, colon);
        std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        headers_.emplace_back(std::string(name), std::string(value));
    }
    return complete_ ? Fed::complete : Fed::more;
}

// "HTTP/1.1 200 OK", "HTTP/1.0 404", "HTTP/2 200" (libcurl may leave a space
// after the code).
void ResponseHead::start(std::string_view status_line) {
    headers_.clear();
    lines_ = 0;
    complete_ = false;
    const auto first = status_line.find(' ');
    // Skips the five characters of "HTTP/", which feed has already checked. For "HTTP/1.1 404 Not
    // Found" this gives version "1.1", code "404" and reason "Not Found".
    const std::string_view version = status_line.substr(5, first - 5);
    std::string_view rest = first == std::string_view::npos ? "" : status_line.substr(first + 1);
    const auto second = rest.find(' ');
    const std::string_view code = rest.substr(0, second);
    // from_chars leaves its target alone when it finds no number, so an unreadable code gives 0,
    // not the status of the answer before.
    status_ = 0;
    std::from_chars(code.data(), code.data() + code.size(), status_);
    reason_ = second == std::string_view::npos ? "" : std::string(rest.substr(second + 1));
    // An HTTP/1.x or 0.x answer without a reason keeps it empty; only later versions get the
    // standard phrase.
    if (reason_.empty() && !version.starts_with("1") && !version.starts_with("0"))
        reason_ = standard_reason_phrase(status_);
}

std::string_view standard_reason_phrase(int status) {
    struct Phrase {
        int status;
        std::string_view text;
    };
    // Static storage keeps the returned views valid after the call.
    static constexpr Phrase kPhrases[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {103, "Early Hints"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Request Entity Too Large"},
        {414, "Request-URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Requested Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {425, "Too Early"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
    };
    for (const Phrase& phrase : kPhrases)
        if (phrase.status == status)
            return phrase.text;
    return "";
}

}  // namespace fotowellpro
