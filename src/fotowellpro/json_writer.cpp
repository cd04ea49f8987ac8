/*
 * Turns a JSON value into text by walking it recursively and appending to one string. The public
 * functions hand a fixed layout to a short-lived Writer, which picks a branch by the value's type
 * and passes the nesting depth down through arrays and objects. The layout decides separators,
 * indentation and key order, while the escaping of strings and the spelling of floats do not
 * depend on it. Keys and string values share one escaping routine, so a key that is not UTF-8
 * throws just as a value does.
 */
#include "fotowellpro/json_writer.hpp"

#include "fotowellpro/python_float.hpp"
#include "fotowellpro/utf8.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace fotowellpro {
namespace {

// The functions at the end fill this with braces in field order, so moving a field changes what
// their values mean.
struct Layout {
    const char* item_separator;
    const char* key_separator;
    int indent;  // negative: everything on one line
    bool sort_keys;
};

constexpr char HEX_DIGITS[] = "0123456789abcdef";

void append_u_escape(std::string& out, std::uint32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += HEX_DIGITS[(unit >> shift) & 0xF];
    }
}

void append_string(std::string& out, const std::string& text) {
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            std::uint32_t code;
            // The zero length is tested before code is used, since code has no initial value and a
            // failed decode yields no character.
            const std::size_t length = utf8::decode(text, i, code, utf8::Surrogates::accept);
            if (length == 0) {
                throw std::invalid_argument("JSON string is not valid UTF-8 at byte " +
                                            std::to_string(i));
            }
            i += length;
            if (code >= 0x10000) {
                const std::uint32_t offset = code - 0x10000;
                append_u_escape(out, 0xD800 + (offset >> 10));
                append_u_escape(out, 0xDC00 + (offset & 0x3FF));
            } else {
                append_u_escape(out, code);
            }
            continue;
        }
        ++i;
        switch (byte) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                // 0x7F lies above the blank but is not printable, so it needs its own test.
                if (byte < 0x20 || byte == 0x7F) {
                    append_u_escape(out, byte);
                } else {
                    out += static_cast<char>(byte);
                }
        }
    }
    out += '"';
}

// Non-finite values are caught here because python_float_repr would spell them nan and inf.
void append_float(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
    } else if (std::isinf(value)) {
        out += value < 0 ? "-Infinity" : "Infinity";
    } else {
        out += python_float_repr(value);
    }
}

// Good for one write, which moves the buffer out. The layout is held by reference and must outlive
// the Writer; the functions below pass static ones.
class Writer {
  public:
    explicit Writer(const Layout& layout) : layout_(layout) {}

    std::string write(const Json& value) {
        append_value(value, 0);
        return std::move(out_);
    }

  private:
    // Does nothing for one-line layouts, so the array and object code can call it without a test.
    // An indent of 4 at depth 2 gives a line feed and 8 blanks.
    void new_line(int depth) {
        if (layout_.indent >= 0) {
            out_ += '\n';
            out_.append(static_cast<std::size_t>(layout_.indent * depth), ' ');
        }
    }

    // Calls itself through append_array and append_object once per nesting level, so very deep
    // values cost stack.
    void append_value(const Json& value, int depth) {
        switch (value.type()) {
            case Json::value_t::null:
                out_ += "null";
                break;
            case Json::value_t::boolean:
                out_ += value.get<bool>() ? "true" : "false";
                break;
            // Signed and unsigned integers are read through their own types: a single signed type
            // could not hold values above 2^63-1.
            case Json::value_t::number_integer:
                out_ += std::to_string(value.get<std::int64_t>());
                break;
            case Json::value_t::number_unsigned:
                out_ += std::to_string(value.get<std::uint64_t>());
                break;
            case Json::value_t::number_float:
                append_float(out_, value.get<double>());
                break;
            case Json::value_t::string:
                append_string(out_, value.get_ref<const std::string&>());
                break;
            case Json::value_t::array:
                append_array(value, depth);
                break;
            case Json::value_t::object:
                append_object(value, depth);
                break;
            // Binary and discarded values end here; the library can hold them, but JSON text has
            // no form for them.
            default:
                throw std::invalid_argument("value has no JSON text form");
        }
    }

    void append_array(const Json& array, int depth) {
        // Leaving early keeps the brackets together, where the code below would put a line break
        // between them in an indented layout.
        if (array.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        bool first = true;
        for (const Json& element : array) {
            if (!first) {
                out_ += layout_.item_separator;
            }
            first = false;
            new_line(depth + 1);
            append_value(element, depth + 1);
        }
        // Back at the array's own depth, so the closing bracket lines up with the line on which
        // the array began.
        new_line(depth);
        out_ += ']';
    }

    void append_object(const Json& object, int depth) {
        if (object.empty()) {
            out_ += "{}";
            return;
        }
        using Member = Json::object_t::value_type;
        // Pointers to the members are sorted instead of the members, so nothing is copied and the
        // const object keeps its insertion order.
        std::vector<const Member*> members;
        members.reserve(object.size());
        for (const Member& member : object.get_ref<const Json::object_t&>()) {
            members.push_back(&member);
        }
        if (layout_.sort_keys) {
            // Byte order of UTF-8 is code point order.
            std::stable_sort(members.begin(), members.end(),
                             [](const Member* a, const Member* b) { return a->first < b->first; });
        }
        out_ += '{';
        bool first = true;
        for (const Member* member : members) {
            if (!first) {
                out_ += layout_.item_separator;
            }
            first = false;
            new_line(depth + 1);
            append_string(out_, member->first);
            out_ += layout_.key_separator;
            append_value(member->second, depth + 1);
        }
        new_line(depth);
        out_ += '}';
    }

    const Layout& layout_;
    std::string out_;
};

}  // namespace

std::string to_json_compact(const Json& value) {
    static constexpr Layout layout{",", ":", -1, false};
    return Writer(layout).write(value);
}

std::string to_json_spaced(const Json& value) {
    static constexpr Layout layout{", ", ": ", -1, false};
    return Writer(layout).write(value);
}

std::string to_json_pretty_sorted(const Json& value) {
    // The item separator has no blank after the comma because a line feed follows it. Nested
    // objects are sorted too, since one layout serves the whole walk.
    static constexpr Layout layout{",", ": ", 4, true};
    return Writer(layout).write(value);
}

std::string to_json_pretty(const Json& value) {
    static constexpr Layout layout{",", ": ", 4, false};
    return Writer(layout).write(value);
}

}  // namespace fotowellpro
