#pragma once

// Form and URL encoding with the semantics of python3's urllib.parse, on UTF-8
// strings. Decoding reads percent escapes inside ASCII runs only and turns the
// decoded bytes that are not valid UTF-8 into U+FFFD; other bytes pass through.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fotowellpro {

// quote_plus: letters, digits, "_", ".", "-" and "~" stay, a blank becomes "+",
// every other byte "%XX" with upper-case hex digits.
std::string quote_plus(std::string_view text);
// name=value pairs, each side quote_plus-encoded, joined with "&", in order.
std::string encode_form(const std::vector<std::pair<std::string, std::string>>& fields);

std::string unquote(std::string_view text);
// unquote after reading "+" as a blank.
std::string unquote_plus(std::string_view text);

// Decoded form fields: each name with its values in order, names in order of
// first appearance.
class FormFields {
  public:
    void add(std::string name, std::string value);
    // The name's values; empty when the name is absent.
    const std::vector<std::string>& values(std::string_view name) const;
    const std::vector<std::pair<std::string, std::vector<std::string>>>& items() const {
        return items_;
    }

  private:
    std::vector<std::pair<std::string, std::vector<std::string>>> items_;
};

// parse_qs: fields split at "&", names and values form-decoded; a field without
// "=" or with an empty value is left out.
FormFields parse_qs(std::string_view query);

struct SplitUrl {
    std::string scheme;  // lower case, empty when the text names none
    std::string netloc;
    std::string path;
    std::string query;
    std::string fragment;
};

// urlsplit; absent where python would refuse the text (unbalanced brackets, a
// bracketed host that is no IPv6 address, a host that NFKC turns into syntax).
std::optional<SplitUrl> split_url(std::string_view url);

}  // namespace fotowellpro
