/*
 * Walks parsed JSON by key paths and converts the values found into integers, text or truth
 * values. Both find_path overloads and, through them, at_path and at_key rest on one walk
 * template, so all of them tell a missing key apart from a step into something that is not a
 * mapping. The returned pointers and references point into the caller's document, so that document
 * must outlive them and stay unchanged while they are in use. No state is kept between calls.
 */
#include "fotowellpro/structures/json_lookup.hpp"

#include <charconv>
#include <limits>

#include "fotowellpro/text.hpp"

namespace fotowellpro {

namespace {

// JsonRef is deduced as Json or const Json, so the pointer handed back is exactly as mutable as
// the root. An empty path gives the root itself. *missing is written only when a key is missing,
// not when the walk succeeds or throws.
template <class JsonRef>
auto walk(JsonRef& root, KeyPath keys, std::string* missing) -> decltype(&root) {
    auto* current = &root;
    for (std::string_view key : keys) {
        if (!current->is_object())
            throw JsonValueError("expected a mapping to read '" + std::string(key) +
                                 "' from, got " + current->type_name());
        auto found = current->find(std::string(key));
        if (found == current->end()) {
            if (missing)
                *missing = std::string(key);
            return nullptr;
        }
        current = &*found;
    }
    return current;
}

// Each branch returns only a value that fits Integer; whatever does not falls through to the one
// throw at the end. 2^63 as an unsigned number is refused for int64 but accepted for uint64, and
// -1 is refused for uint64.
template <class Integer>
Integer parse_integer(const Json& value) {
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<Integer>::max()))
            return static_cast<Integer>(number);
    } else if (value.is_number_integer()) {
        auto number = value.get<std::int64_t>();
        if (number >= 0 || std::numeric_limits<Integer>::is_signed)
            return static_cast<Integer>(number);
    } else if (value.is_string()) {
        std::string_view text = strip_space(value.get_ref<const std::string&>());
        if (!text.empty() && text.front() == '+')
            text.remove_prefix(1);
        Integer number{};
        // from_chars takes no leading plus, hence the strip above, and stops at the first
        // character it cannot use. Only a stop at the end of the text counts, so "12a" is refused,
        // as is a number too large for Integer.
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (!text.empty() && error == std::errc() && end == text.data() + text.size())
            return number;
    }
    throw JsonValueError("not an integer in range: " + value.dump());
}

}  // namespace

MissingFieldError MissingFieldError::key(std::string_view key) {
    return MissingFieldError("'" + std::string(key) + "'");
}

const Json* find_path(const Json& root, KeyPath keys, std::string* missing) {
    return walk(root, keys, missing);
}

Json* find_path(Json& root, KeyPath keys, std::string* missing) {
    return walk(root, keys, missing);
}

const Json& at_path(const Json& root, KeyPath keys) {
    std::string missing;
    const Json* found = find_path(root, keys, &missing);
    if (!found)
        throw MissingFieldError::key(missing);
    return *found;
}

const Json& at_key(const Json& root, std::string_view key) {
    return at_path(root, {key});
}

const Json& at_index(const Json& list, std::size_t position) {
    if (!list.is_array())
        throw JsonValueError(std::string("expected a list, got ") + list.type_name());
    if (position >= list.size())
        throw MissingIndexError(position);
    return list[position];
}

std::int64_t json_int64(const Json& value) {
    return parse_integer<std::int64_t>(value);
}

std::uint64_t json_uint64(const Json& value) {
    return parse_integer<std::uint64_t>(value);
}

std::optional<std::string> json_optional_text(const Json& value) {
    if (value.is_null())
        return std::nullopt;
    return json_text(value);
}

const std::string& json_text(const Json& value) {
    if (!value.is_string())
        throw JsonValueError(std::string("expected text, got ") + value.type_name());
    return value.get_ref<const std::string&>();
}

bool json_truthy(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return false;
        case Json::value_t::boolean:
            return value.get<bool>();
        case Json::value_t::number_integer:
            return value.get<std::int64_t>() != 0;
        case Json::value_t::number_unsigned:
            return value.get<std::uint64_t>() != 0;
        case Json::value_t::number_float:
            return value.get<double>() != 0.0;
        case Json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object:
        case Json::value_t::binary:
            return !value.empty();
        default:
            return false;
    }
}

}  // namespace fotowellpro
