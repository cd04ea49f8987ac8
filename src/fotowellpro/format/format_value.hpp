#pragma once

#include "fotowellpro/format/pattern_parser.hpp"
#include "fotowellpro/timeutil.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fotowellpro {

class FormatObject;

// A value that a pattern field shows: text, integer, real, boolean, date-time,
// absent, a list, or an object whose attributes and items fields can reach.
class FormatValue {
  public:
    using List = std::vector<FormatValue>;
    enum class Kind { absent, text, integer, real, boolean, date_time, object, list };

    FormatValue() = default;  // absent
    static FormatValue text(std::string value);
    // Absent when there is no text.
    static FormatValue optional_text(const std::optional<std::string>& value);
    static FormatValue integer(std::int64_t value);
    static FormatValue real(double value);
    static FormatValue boolean(bool value);
    static FormatValue date_time(DateTime value);
    static FormatValue object(std::shared_ptr<const FormatObject> value);
    static FormatValue list(List values);

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool is_absent() const { return kind() == Kind::absent; }
    const std::string& as_text() const { return std::get<std::string>(data_); }
    std::int64_t as_integer() const { return std::get<std::int64_t>(data_); }
    double as_real() const { return std::get<double>(data_); }
    bool as_boolean() const { return std::get<bool>(data_); }
    const DateTime& as_date_time() const { return std::get<DateTime>(data_); }
    const FormatObject& as_object() const { return *std::get<ObjectPointer>(data_); }
    const List& as_list() const { return *std::get<ListPointer>(data_); }

    // The plain text form: "True", "1.5", "2024-01-02 03:04:05", "None", "['a', 'b']".
    std::string str() const;
    // The printable form that the !r conversion gives: text in quotes with
    // escapes, "datetime.datetime(2024, 1, 2, 3, 4, 5)".
    std::string repr() const;
    // repr() with every non-ASCII character escaped, for the !a conversion.
    std::string ascii() const;

    // The value of ".name"; throws PatternError when the value has none.
    FormatValue attribute(const std::string& name) const;
    // The value of "[key]"; throws PatternError when the value has none.
    FormatValue item(const PatternAccessor& index) const;

  private:
    using ObjectPointer = std::shared_ptr<const FormatObject>;
    using ListPointer = std::shared_ptr<const List>;
    // Order matches Kind.
    std::variant<std::monostate, std::string, std::int64_t, double, bool, DateTime, ObjectPointer,
                 ListPointer>
        data_;
};

// What an item or a nested record answers to pattern fields. The engine's items
// (posts, story items, sidecar nodes, title pictures, profiles) implement it;
// reading may fetch data, and such errors pass through formatting unchanged.
class FormatObject {
  public:
    virtual ~FormatObject() = default;
    // The value of the accessor `name`, or nullopt when there is no such accessor.
    virtual std::optional<FormatValue> attribute(std::string_view name) const = 0;
    // The value of "[key]"; by default an object has no items.
    virtual std::optional<FormatValue> item(const PatternAccessor& index) const;
    // The text form of the object, shown by a field without spec.
    virtual std::string text() const = 0;
    virtual std::string repr() const { return text(); }
    // Items whose files are named after the media address: in their patterns
    // the field filename stays a token for prepare_filename.
    virtual bool is_media_item() const { return false; }
};

}  // namespace fotowellpro
