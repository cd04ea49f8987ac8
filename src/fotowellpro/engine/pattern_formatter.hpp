#pragma once

#include "fotowellpro/format/format_value.hpp"
#include "fotowellpro/format/pattern_parser.hpp"

#include <map>
#include <string>
#include <string_view>

namespace fotowellpro {

using NamedArguments = std::map<std::string, FormatValue, std::less<>>;

// Plain substitution: fields name only the given arguments, values render as
// their plain text or by their format spec, and nothing is sanitized. The two
// steps below are what the item formatters replace.
class PatternFormatter {
  public:
    virtual ~PatternFormatter() = default;

    // Throws PatternError for a malformed pattern or a field naming nothing.
    std::string format(std::string_view pattern, const NamedArguments& arguments = {}) const;

  protected:
    // The value of a field's first name part; nullopt when nothing has that name.
    virtual std::optional<FormatValue> get_value(const std::string& first_part,
                                                 const NamedArguments& arguments) const;
    // A value rendered by an already resolved format spec.
    virtual std::string format_field(const FormatValue& value, std::string_view spec) const;
    // The value a field's accessors reached, before conversion and spec.
    virtual FormatValue reached_value(FormatValue value) const { return value; }

  private:
    std::string render(const PatternField& field, const NamedArguments& arguments,
                       std::string_view pattern) const;
};

// Formats a pattern against one item: a field's first name part is looked up
// on the item before the named arguments; date-times without spec render as
// "%Y-%m-%d_%H-%M-%S" and absent values as empty text.
class ArbitraryItemFormatter : public PatternFormatter {
  public:
    explicit ArbitraryItemFormatter(const FormatObject& item) : item_(item) {}

  protected:
    std::optional<FormatValue> get_value(const std::string& first_part,
                                         const NamedArguments& arguments) const override;
    std::string format_field(const FormatValue& value, std::string_view spec) const override;

    const FormatObject& item_;
};

// For directory and file names: text values found by the first name part, and
// those its accessors reach, are made safe path components. The text that
// rendering makes is left as it is.
class PostPathFormatter : public ArbitraryItemFormatter {
  public:
    PostPathFormatter(const FormatObject& item, bool force_windows_path)
        : ArbitraryItemFormatter(item), force_windows_path_(force_windows_path) {}

    static std::string sanitize_path(std::string_view text, bool force_windows_path = false);

  protected:
    std::optional<FormatValue> get_value(const std::string& first_part,
                                         const NamedArguments& arguments) const override;
    FormatValue reached_value(FormatValue value) const override;

  private:
    bool force_windows_path_;
};

}  // namespace fotowellpro
