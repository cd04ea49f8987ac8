/*
 * Holds one value of a pattern field, gives its text forms and resolves the accessors behind a
 * field name. str is the plain form, repr differs from it only for text, date-times and objects,
 * and ascii escapes what repr returns. Lists show their elements through repr, so nested lists
 * recurse. Objects answer through the FormatObject interface, and attribute and item turn a
 * missing answer into a PatternError. The as_ getters throw when the kind does not match, so
 * kind() is checked before each of them is used.
 */
#include "fotowellpro/format/format_value.hpp"

#include "fotowellpro/format/format_spec.hpp"
#include "fotowellpro/format/format_value_kind.hpp"
#include "fotowellpro/format/utf8_characters.hpp"

#include <unicode/uchar.h>

#include <cstdio>

namespace fotowellpro {

namespace {

// Names carry their article because they are put straight into messages such as "There is no item
// [x] of a list".
const char* kind_name(FormatValue::Kind kind) {
    switch (kind) {
        case FormatValue::Kind::absent:
            return "an absent value";
        case FormatValue::Kind::text:
            return "a text";
        case FormatValue::Kind::integer:
            return "an integer";
        case FormatValue::Kind::real:
            return "a real number";
        case FormatValue::Kind::boolean:
            return "a boolean";
        case FormatValue::Kind::date_time:
            return "a date-time";
        case FormatValue::Kind::object:
            return "this object";
        case FormatValue::Kind::list:
            return "a list";
    }
    return "a value";
}

std::string escape_code_point(char32_t c) {
    char buffer[16];
    if (c < 0x100)
        std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(c));
    else if (c < 0x10000)
        std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
    else
        std::snprintf(buffer, sizeof buffer, "\\U%08x", static_cast<unsigned>(c));
    return buffer;
}

bool is_printable(char32_t c) {
    // The plain space is a space separator too, so it must pass before the category test; other
    // spaces, such as U+00A0, are escaped.
    if (c == ' ')
        return true;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
            return false;
        default:
            return true;
    }
}

// Quoted like a Python string literal: single quotes unless the text holds
// single quotes and no double ones.
std::string quote_text(std::string_view text) {
    bool has_single = text.find('\'') != std::string_view::npos;
    bool has_double = text.find('"') != std::string_view::npos;
    // "it's" is put in double quotes without escapes. A text with both kinds gets single quotes,
    // and the loop then escapes the single ones inside.
    char quote = has_single && !has_double ? '"' : '\'';
    std::string out(1, quote);
    for (std::string_view character : split_characters(text)) {
        char32_t c = code_point_of(character);
        // Only the quote in use is escaped, along with the backslash, so that each backslash in
        // the output can be told from an escape.
        if (c == static_cast<char32_t>(quote) || c == '\\')
            out += std::string("\\") + static_cast<char>(c);
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (character.size() == 1 && c >= 0x80)  // a stray byte
            out += escape_code_point(c);
        else if (!is_printable(c))
            out += escape_code_point(c);
        else
            out += character;
    }
    return out + quote;
}

std::string date_time_repr(const DateTime& time) {
    std::string out = "datetime.datetime(" + std::to_string(time.year) + ", " +
                      std::to_string(time.month) + ", " + std::to_string(time.day) + ", " +
                      std::to_string(time.hour) + ", " + std::to_string(time.minute);
    // The arguments are positional, so a microsecond needs the second before it even when that is
    // 0: 3:04 and half a second ends in "3, 4, 0, 500000".
    if (time.second || time.microsecond)
        out += ", " + std::to_string(time.second);
    if (time.microsecond)
        out += ", " + std::to_string(time.microsecond);
    // A time without an offset gets no tzinfo at all, which differs from an offset of 0.
    if (time.utc_offset_seconds) {
        int offset = *time.utc_offset_seconds;
        if (offset == 0 && (time.zone_name.empty() || time.zone_name == "UTC")) {
            out += ", tzinfo=datetime.timezone.utc";
        } else {
            // A Python timedelta keeps its seconds positive and puts the sign in the days. An
            // offset of -3600 becomes days=-1 with 86400 - 3600 = 82800 seconds; this holds for
            // offsets of less than a day.
            int days = offset < 0 ? -1 : 0;
            int seconds = offset - days * 86400;
            out += ", tzinfo=datetime.timezone(datetime.timedelta(";
            if (days)
                out += "days=-1, ";
            out += "seconds=" + std::to_string(seconds) + ")";
            if (!time.zone_name.empty())
                out += ", " + quote_text(time.zone_name);
            out += ")";
        }
    }
    return out + ")";
}

// Elements use repr, not str, so texts inside a list are quoted, and an empty list gives "[]".
std::string list_text(const FormatValue::List& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        out += (i ? ", " : "") + values[i].repr();
    return out + "]";
}

}  // namespace

// Makes the file-local kind_name callable from other sources.
const char* format_kind_name(FormatValue::Kind kind) {
    return kind_name(kind);
}

// Like the factories below, it assigns to the variant, and the type assigned is what sets kind().
FormatValue FormatValue::text(std::string value) {
    FormatValue result;
    result.data_ = std::move(value);
    return result;
}

// Only a missing string becomes absent; an empty one stays a text.
FormatValue FormatValue::optional_text(const std::optional<std::string>& value) {
    return value ? text(*value) : FormatValue();
}

// The parameter type picks the variant's integer alternative exactly, so the value cannot end up
// as a real or a boolean.
FormatValue FormatValue::integer(std::int64_t value) {
    FormatValue result;
    result.data_ = value;
    return result;
}

FormatValue FormatValue::real(double value) {
    FormatValue result;
    result.data_ = value;
    return result;
}

FormatValue FormatValue::boolean(bool value) {
    FormatValue result;
    result.data_ = value;
    return result;
}

FormatValue FormatValue::date_time(DateTime value) {
    FormatValue result;
    result.data_ = std::move(value);
    return result;
}

// A null pointer gives an absent value, so a value of kind object always has an object for
// as_object to dereference.
FormatValue FormatValue::object(std::shared_ptr<const FormatObject> value) {
    FormatValue result;
    if (value)
        result.data_ = std::move(value);
    return result;
}

FormatValue FormatValue::list(List values) {
    FormatValue result;
    // The list is held as shared and const, so copying the value copies a pointer and not the
    // elements.
    result.data_ = std::make_shared<const List>(std::move(values));
    return result;
}

std::string FormatValue::str() const {
    switch (kind()) {
        case Kind::absent:
            return "None";
        case Kind::text:
            return as_text();
        case Kind::integer:
            return std::to_string(as_integer());
        case Kind::real:
            return real_repr(as_real());
        case Kind::boolean:
            return as_boolean() ? "True" : "False";
        case Kind::date_time:
            return to_iso_text(as_date_time());
        case Kind::object:
            return as_object().text();
        case Kind::list:
            return list_text(as_list());
    }
    return "";
}

// Kinds without a printable form of their own fall back to str. That includes lists, whose str
// already shows each element by repr.
std::string FormatValue::repr() const {
    switch (kind()) {
        case Kind::text:
            return quote_text(as_text());
        case Kind::date_time:
            return date_time_repr(as_date_time());
        case Kind::object:
            return as_object().repr();
        default:
            return str();
    }
}

// Works on the finished repr, so the backslashes written there are not escaped a second time; a
// text with U+00E9 comes out as '\xe9', quotes included.
std::string FormatValue::ascii() const {
    std::string printable = repr();
    std::string out;
    for (std::string_view character : split_characters(printable)) {
        char32_t c = code_point_of(character);
        out += c < 0x80 ? std::string(character) : escape_code_point(c);
    }
    return out;
}

// An object that does not know the name returns nullopt and falls through to the error, whereas an
// accessor that exists but has no value returns an absent value and no error.
FormatValue FormatValue::attribute(const std::string& name) const {
    if (kind() == Kind::object) {
        if (auto found = as_object().attribute(name))
            return *found;
    } else if (kind() == Kind::date_time) {
        const DateTime& time = as_date_time();
        // A date-time offers just these seven numbers, and any other name is an error.
        const std::pair<const char*, int> parts[] = {{"year", time.year},
                                                     {"month", time.month},
                                                     {"day", time.day},
                                                     {"hour", time.hour},
                                                     {"minute", time.minute},
                                                     {"second", time.second},
                                                     {"microsecond", time.microsecond}};
        for (const auto& [part, number] : parts)
            if (name == part)
                return integer(number);
    }
    throw PatternError(std::string("There is no attribute \"") + name + "\" of " +
                       kind_name(kind()));
}

FormatValue FormatValue::item(const PatternAccessor& index) const {
    if (kind() == Kind::object) {
        if (auto found = as_object().item(index))
            return *found;
    } else if (index.numeric && (kind() == Kind::list || kind() == Kind::text)) {
        std::size_t position = 0;
        // At most nine digits keeps stoul within its range. A longer key is not converted and ends
        // as out of range.
        bool small = index.key.size() <= 9;
        if (small)
            position = std::stoul(index.key);
        if (kind() == Kind::list && small && position < as_list().size())
            return as_list()[position];
        if (kind() == Kind::text) {
            // Texts are indexed by character, so an index never yields half of a UTF-8 sequence.
            auto characters = split_characters(as_text());
            if (small && position < characters.size())
                return text(std::string(characters[position]));
        }
        // Reached only for a numeric index into a list or a text. A key that is not a number, and
        // any other kind of value, gets the error below.
        throw PatternError("Index [" + index.key + "] is out of range of " + kind_name(kind()));
    }
    throw PatternError("There is no item [" + index.key + "] of " + kind_name(kind()));
}

// The answer for objects without items; FormatValue::item turns it into a PatternError.
std::optional<FormatValue> FormatObject::item(const PatternAccessor&) const {
    return std::nullopt;
}

}  // namespace fotowellpro
