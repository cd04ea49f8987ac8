/*
 * Renders a pattern piece by piece: literal text is copied, and a field is looked up, followed
 * through its accessors, converted and then formatted by its spec. The item formatters change the
 * result by overriding the lookup, the reached value and the final formatting, and pass what they
 * do not handle to their base class. Failures surface as PatternError naming the field and the
 * pattern.
 */
#include "fotowellpro/engine/pattern_formatter.hpp"

#include "fotowellpro/format/format_spec.hpp"
#include "fotowellpro/format/sanitize_path.hpp"

namespace fotowellpro {

namespace {

constexpr std::string_view kDefaultDateTimeFormat = "%Y-%m-%d_%H-%M-%S";

}  // namespace

std::string PatternFormatter::format(std::string_view pattern,
                                     const NamedArguments& arguments) const {
    std::string out;
    for (const PatternPiece& piece : parse_pattern(pattern))
        out += piece.field ? render(*piece.field, arguments, pattern) : piece.literal;
    return out;
}

// Calls itself for fields inside a spec, so these go through the same overridden steps as the
// outer field. The pattern is passed along for error messages.
std::string PatternFormatter::render(const PatternField& field, const NamedArguments& arguments,
                                     std::string_view pattern) const {
    std::optional<FormatValue> found = get_value(field.first_part, arguments);
    if (!found)
        throw PatternError("Unknown field \"{" + field.name + "}\" in pattern \"" +
                           std::string(pattern) + "\"");
    FormatValue value = std::move(*found);
    try {
        // Accessors apply from left to right, each to the value the one before it gave.
        for (const PatternAccessor& accessor : field.accessors)
            value = accessor.kind == PatternAccessor::Kind::attribute
                        ? value.attribute(accessor.key)
                        : value.item(accessor);
        // Skipped without accessors, since get_value has already treated the first part.
        // PostPathFormatter relies on both hooks: in "{a.b}" the lookup sees a, and this step sees
        // the text found at b.
        if (!field.accessors.empty())
            value = reached_value(std::move(value));
    } catch (const PatternError& error) {
        throw PatternError(std::string(error.what()) + " in field \"{" + field.name +
                           "}\" of pattern \"" + std::string(pattern) + "\"");
    }
    // A conversion turns the value into text, so the spec after it is read as a text spec, and a
    // date-time or absent value no longer gets the special rendering of ArbitraryItemFormatter.
    // Without one the value keeps its kind.
    switch (field.conversion) {
        case 's':
            value = FormatValue::text(value.str());
            break;
        case 'r':
            value = FormatValue::text(value.repr());
            break;
        case 'a':
            value = FormatValue::text(value.ascii());
            break;
    }
    // With an argument w of 5, the spec in "{n:{w}}" becomes "5" before n is formatted. This runs
    // outside both try blocks, so an error in the inner field is not wrapped a second time with
    // the outer field's name.
    std::string spec;
    for (const PatternPiece& piece : field.spec)
        spec += piece.field ? render(*piece.field, arguments, pattern) : piece.literal;
    try {
        return format_field(value, spec);
    } catch (const PatternError& error) {
        throw PatternError(std::string(error.what()) + " in field \"{" + field.name +
                           "}\" of pattern \"" + std::string(pattern) + "\"");
    }
}

std::optional<FormatValue> PatternFormatter::get_value(const std::string& first_part,
                                                       const NamedArguments& arguments) const {
    auto found = arguments.find(first_part);
    if (found == arguments.end())
        return std::nullopt;
    return found->second;
}

std::string PatternFormatter::format_field(const FormatValue& value, std::string_view spec) const {
    using Kind = FormatValue::Kind;
    // Tested before the kind, so that kinds which accept no spec still render as plain text.
    if (spec.empty())
        return value.str();
    switch (value.kind()) {
        case Kind::text:
            return format_text_by_spec(value.as_text(), spec);
        case Kind::integer:
            return format_integer_by_spec(value.as_integer(), spec);
        // With a spec, true is formatted as the integer 1 and false as 0; without one, the plain
        // text is used.
        case Kind::boolean:
            return format_integer_by_spec(value.as_boolean() ? 1 : 0, spec);
        case Kind::real:
            return format_real_by_spec(value.as_real(), spec);
        case Kind::date_time:
            return format_datetime(value.as_date_time(), spec);
        default:
            throw PatternError("The format spec \"" + std::string(spec) + "\" cannot apply to \"" +
                               value.str() + "\"");
    }
}

std::optional<FormatValue> ArbitraryItemFormatter::get_value(
    const std::string& first_part, const NamedArguments& arguments) const {
    // Kept as a token: the media address it stands for is known only when the
    // file is about to be written.
    if (first_part == "filename" && item_.is_media_item())
        return FormatValue::text("{filename}");
    // The item comes first, so its attribute hides a named argument of the same name.
    if (auto value = item_.attribute(first_part))
        return value;
    return PatternFormatter::get_value(first_part, arguments);
}

std::string ArbitraryItemFormatter::format_field(const FormatValue& value,
                                                 std::string_view spec) const {
    // Precedes any use of the spec, so an absent value gives empty text even where a spec is
    // written, and does not reach the base class.
    if (value.is_absent())
        return "";
    // 5 March 2024, 14:07:09 becomes "2024-03-05_14-07-09"; a spec in the pattern replaces this
    // form.
    if (value.kind() == FormatValue::Kind::date_time && spec.empty())
        return format_datetime(value.as_date_time(), kDefaultDateTimeFormat);
    return PatternFormatter::format_field(value, spec);
}

std::optional<FormatValue> PostPathFormatter::get_value(const std::string& first_part,
                                                        const NamedArguments& arguments) const {
    std::optional<FormatValue> value = ArbitraryItemFormatter::get_value(first_part, arguments);
    // Values of other kinds pass unchanged, so that accessors can still be applied to them; text
    // reached that way is treated in reached_value.
    if (value && value->kind() == FormatValue::Kind::text)
        return FormatValue::text(sanitize_path(value->as_text(), force_windows_path_));
    return value;
}

FormatValue PostPathFormatter::reached_value(FormatValue value) const {
    if (value.kind() == FormatValue::Kind::text)
        return FormatValue::text(sanitize_path(value.as_text(), force_windows_path_));
    return value;
}

std::string PostPathFormatter::sanitize_path(std::string_view text, bool force_windows_path) {
    // The namespace is needed: inside the class the bare name finds this member, which would call
    // itself without end.
    return fotowellpro::sanitize_path(text, force_windows_path);
}

}  // namespace fotowellpro
