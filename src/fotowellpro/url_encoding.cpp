/*
 * Encodes and decodes form and URL text and takes URLs apart. Encoding runs from encode_form
 * through quote_plus; decoding runs from parse_qs through unquote_plus to unquote, which replaces
 * plus signs before escapes are read, and ends in a FormFields. split_url works on a cleaned copy
 * and cuts recognised pieces off it in a fixed order until the path remains, asking the two netloc
 * checks whether to refuse the text.
 */
#include "fotowellpro/url_encoding.hpp"

#include "fotowellpro/ascii.hpp"

#include "fotowellpro/text.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <regex>

namespace fotowellpro {
namespace {

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Returns -1 for a character that is no hex digit, which unquote_to_bytes tests before it does any
// arithmetic.
int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent escapes of one ASCII run, decoded to bytes; malformed escapes stay.
std::string unquote_to_bytes(std::string_view run) {
    std::string bytes;
    for (size_t i = 0; i < run.size(); ++i) {
        // Both digits must lie inside the run, so "%4" at its end is copied as it stands. "%41"
        // gives 4 * 16 + 1 = 65, the letter "A".
        if (run[i] == '%' && i + 2 < run.size() && hex_value(run[i + 1]) >= 0 &&
            hex_value(run[i + 2]) >= 0) {
            bytes += char(hex_value(run[i + 1]) * 16 + hex_value(run[i + 2]));
            // Skips the two digits; the loop's own increment passes the percent sign.
            i += 2;
        } else {
            bytes += run[i];
        }
    }
    return bytes;
}

bool is_scheme_char(char c) {
    return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.';
}

// The part of the netloc between "[" and "]" must be an IPv6 address (with an
// optional zone) or an IPvFuture literal.
bool valid_bracketed_host(const std::string& netloc) {
    // Expects a netloc that contains "[", which split_url has checked before calling.
    size_t open = netloc.find('[');
    std::string host = netloc.substr(open + 1);
    host = host.substr(0, host.find(']'));
    if (!host.empty() && host[0] == 'v') {
        static const std::regex future("v[a-fA-F0-9]+\\..+");
        return std::regex_match(host, future);
    }
    // inet_pton takes no zone, so it is cut off first: "fe80::1%eth0" is checked as "fe80::1".
    // With "fe80::1%" the host is one character longer than the address, which marks the empty
    // zone.
    std::string address = host.substr(0, host.find('%'));
    if (host.find('%') != std::string::npos && host.size() == address.size() + 1)
        return false;  // an empty zone
    in6_addr parsed{};
    return inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

// A non-ASCII host whose NFKC form gains URL syntax could be read differently
// by another parser.
bool valid_netloc(const std::string& netloc) {
    // NFKC leaves ASCII unchanged, so such a netloc needs no normalising.
    if (std::all_of(netloc.begin(), netloc.end(), [](char c) { return (unsigned char)c < 0x80; }))
        return true;
    // Delimiters that the netloc may rightly hold, as before a port, are taken out first, so that
    // one found after normalising must come from NFKC. U+2100 becomes "a/c", for example, and its
    // slash gets the netloc refused.
    std::string stripped;
    for (char c : netloc)
        if (c != '@' && c != ':' && c != '#' && c != '?')
            stripped += c;
    std::string normalized = nfkc(stripped);
    if (normalized == stripped)
        return true;
    return normalized.find_first_of("/?#@:") == std::string::npos;
}

}  // namespace

std::string quote_plus(std::string_view text) {
    static const char* const HEX = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // The unsigned value keeps the table index in 0 to 15; a negative char would shift to a
        // negative index. Byte 0xC3 gives "%C3".
        auto byte = (unsigned char)c;
        if (is_ascii_alnum(c) || c == '_' || c == '.' || c == '-' || c == '~') {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += HEX[byte >> 4];
            out += HEX[byte & 0x0f];
        }
    }
    return out;
}

std::string encode_form(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        // After one pair the text holds at least "=", so the separator is right even when the
        // first name and value are empty.
        if (!out.empty())
            out += '&';
        out += quote_plus(name);
        out += '=';
        out += quote_plus(value);
    }
    return out;
}

std::string unquote(std::string_view text) {
    if (text.find('%') == std::string_view::npos)
        return std::string(text);
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        // The text is cut where ASCII and non-ASCII bytes meet, and each ASCII run is repaired
        // alone. An escaped lead byte therefore can't join a raw byte after it: "%C3" before a raw
        // 0xA9 becomes U+FFFD.
        bool ascii = (unsigned char)text[pos] < 0x80;
        size_t end = pos;
        while (end < text.size() && ((unsigned char)text[end] < 0x80) == ascii)
            ++end;
        std::string_view run = text.substr(pos, end - pos);
        if (ascii)
            out += to_valid_utf8(unquote_to_bytes(run));
        else
            out += run;
        pos = end;
    }
    return out;
}

std::string unquote_plus(std::string_view text) {
    std::string spaced(text);
    // Must come before the escapes are decoded, or the real plus sign from "%2B" would turn into a
    // blank too.
    std::replace(spaced.begin(), spaced.end(), '+', ' ');
    return unquote(spaced);
}

void FormFields::add(std::string name, std::string value) {
    for (auto& [known, values] : items_) {
        if (known == name) {
            values.push_back(std::move(value));
            return;
        }
    }
    items_.emplace_back(std::move(name), std::vector<std::string>{std::move(value)});
}

const std::vector<std::string>& FormFields::values(std::string_view name) const {
    // Static, so the reference returned for an absent name stays valid. A reference to found
    // values points into items_ and may dangle after a later add.
    static const std::vector<std::string> none;
    for (const auto& [known, values] : items_)
        if (known == name)
            return values;
    return none;
}

FormFields parse_qs(std::string_view query) {
    FormFields fields;
    size_t pos = 0;
    while (pos <= query.size()) {
        // A missing "&" is clamped to the end, which puts pos past the size and ends the loop. An
        // empty query or a trailing "&" gives one empty field, which is skipped.
        size_t end = std::min(query.find('&', pos), query.size());
        std::string_view field = query.substr(pos, end - pos);
        pos = end + 1;
        // The first "=" divides the field, so "a=b=c" gives the value "b=c"; "=x" is kept under an
        // empty name.
        size_t equals = field.find('=');
        if (equals == std::string_view::npos || equals + 1 == field.size())
            continue;
        fields.add(unquote_plus(field.substr(0, equals)), unquote_plus(field.substr(equals + 1)));
    }
    return fields;
}

std::optional<SplitUrl> split_url(std::string_view text) {
    size_t first = 0;
    while (first < text.size() && (unsigned char)text[first] <= 0x20)
        ++first;
    std::string url;
    for (char c : text.substr(first))
        if (c != '\t' && c != '\r' && c != '\n')
            url += c;

    SplitUrl split;
    size_t colon = url.find(':');
    // Without a valid scheme before it, the colon stays in the text: "1a:b" is all path, while
    // "localhost:80" gives scheme "localhost" and path "80".
    if (colon != std::string::npos && colon > 0 && ascii_isalpha((unsigned char)url[0]) &&
        (unsigned char)url[0] < 0x80 &&
        std::all_of(url.begin(), url.begin() + colon, is_scheme_char)) {
        split.scheme = url.substr(0, colon);
        std::transform(split.scheme.begin(), split.scheme.end(), split.scheme.begin(),
                       [](char c) { return char(ascii_tolower((unsigned char)c)); });
        url.erase(0, colon + 1);
    }
    if (url.compare(0, 2, "//") == 0) {
        size_t end = std::min(url.find_first_of("/?#", 2), url.size());
        split.netloc = url.substr(2, end - 2);
        url.erase(0, end);
        bool open = split.netloc.find('[') != std::string::npos;
        bool close = split.netloc.find(']') != std::string::npos;
        if (open != close)
            return std::nullopt;
        if (open && !valid_bracketed_host(split.netloc))
            return std::nullopt;
    }
    // The fragment goes first because a "?" after "#" belongs to it: "/a?b#c?d" gives path "/a",
    // query "b" and fragment "c?d".
    if (size_t hash = url.find('#'); hash != std::string::npos) {
        split.fragment = url.substr(hash + 1);
        url.erase(hash);
    }
    if (size_t question = url.find('?'); question != std::string::npos) {
        split.query = url.substr(question + 1);
        url.erase(question);
    }
    if (!valid_netloc(split.netloc))
        return std::nullopt;
    split.path = std::move(url);
    return split;
}

}  // namespace fotowellpro
