/*
 * Judges one item by walking a parsed filter tree. Evaluator::truth answers for the logical nodes
 * and comparisons, and value_of gives the value of literals, dates and fields; each calls the
 * other, so a parenthesized condition can serve as a value and a plain value as a condition. Field
 * values are read from the item on first use and kept for the rest of the walk. Comparisons go
 * through try_order, and what cannot be compared ends in a FilterEvaluationError that quotes the
 * filter's own text.
 */
#include <algorithm>
#include <compare>
#include <map>
#include <optional>
#include <tuple>

#include "fotowellpro/engine/filter_expression.hpp"
#include "fotowellpro/engine/filter_syntax.hpp"
#include "fotowellpro/format/format_value_kind.hpp"

namespace fotowellpro {

namespace {

using Kind = FormatValue::Kind;

// A value met in a comparison, with the node it came from for messages.
struct Operand {
    FormatValue value;
    // Borrowed from the filter tree, so an Operand must not outlive the tree it was made from.
    const FilterNode& node;

    // A date written in the filter: it has no zone of its own.
    bool floating() const { return node.kind == FilterNode::Kind::date; }
    std::string describe() const {
        return "\"" + node.source + "\" (" +
               (floating() ? "a date" : format_kind_name(value.kind())) + ")";
    }
};

// Decides a value that stands alone as a condition. An absent value, an empty text or list, and
// zero count as false; the text "0" is not empty, so it counts as true.
bool truthy(const FormatValue& value) {
    switch (value.kind()) {
        case Kind::absent:
            return false;
        case Kind::text:
            return !value.as_text().empty();
        case Kind::integer:
            return value.as_integer() != 0;
        case Kind::real:
            return value.as_real() != 0;
        case Kind::boolean:
            return value.as_boolean();
        case Kind::list:
            return !value.as_list().empty();
        case Kind::date_time:
        case Kind::object:
            return true;
    }
    return false;
}

bool is_number(const FormatValue& value) {
    return value.kind() == Kind::integer || value.kind() == Kind::real;
}

// Expects a value that passed is_number, since whatever is not an integer is read as a real.
// Integers beyond 2^53 may lose their last digits here.
double as_double(const FormatValue& value) {
    return value.kind() == Kind::integer ? static_cast<double>(value.as_integer())
                                         : value.as_real();
}

// The tuple refers into `time` and is valid only as long as that object. Running from year down to
// microsecond makes its field-by-field order chronological; the offset is left out.
auto wall_clock(const DateTime& time) {
    return std::tie(time.year, time.month, time.day, time.hour, time.minute, time.second,
                    time.microsecond);
}

// A date written in the filter is read in the zone of the time it meets, so
// it is compared with that time's calendar fields. Two times with offsets
// compare as instants, two without by their calendar fields.
std::partial_ordering order_times(const Operand& a, const Operand& b) {
    const DateTime& x = a.value.as_date_time();
    const DateTime& y = b.value.as_date_time();
    // For example, 12:30 at +02:00 is later than a written 12:00 of the same day, although its
    // instant is 10:30 UTC. This test must precede the zone check, which would refuse a written
    // date against a time with an offset.
    if (a.floating() || b.floating())
        return wall_clock(x) <=> wall_clock(y);
    if (x.utc_offset_seconds.has_value() != y.utc_offset_seconds.has_value())
        throw FilterEvaluationError("Cannot compare a time with a zone and one without: " +
                                    a.describe() + " and " + b.describe());
    // Testing one side is enough: the check above ensured that both have an offset or neither has.
    if (x.utc_offset_seconds)
        return to_timestamp(x) <=> to_timestamp(y);
    return wall_clock(x) <=> wall_clock(y);
}

// The order of two values of one kind; nullopt for values of kinds that do
// not compare. Booleans only compare for equality.
std::optional<std::partial_ordering> try_order(const Operand& a, const Operand& b, bool equality) {
    const Kind x = a.value.kind();
    const Kind y = b.value.kind();
    // Two integers are compared exactly, before the mixed case below turns them into doubles;
    // 9007199254740992 and 9007199254740993 would be equal there.
    if (x == Kind::integer && y == Kind::integer)
        return a.value.as_integer() <=> b.value.as_integer();
    if (is_number(a.value) && is_number(b.value))
        return as_double(a.value) <=> as_double(b.value);
    // Texts are ordered byte by byte, without regard to language or case: "Z" comes before "a".
    if (x == Kind::text && y == Kind::text)
        return a.value.as_text().compare(b.value.as_text()) <=> 0;
    if (x == Kind::boolean && y == Kind::boolean && equality)
        return a.value.as_boolean() <=> b.value.as_boolean();
    if (x == Kind::date_time && y == Kind::date_time)
        return order_times(a, b);
    return std::nullopt;
}

// Holds the state for judging a single item. Its cache is keyed by field name alone, so one
// Evaluator must not be used for a second item.
class Evaluator {
  public:
    explicit Evaluator(const FormatObject& item) : item_(item) {}

    bool truth(const FilterNode& node) {
        const auto& operands = node.operands;
        switch (node.kind) {
            case FilterNode::Kind::negation:
                return !truth(operands[0]);
            case FilterNode::Kind::conjunction:
                // all_of and any_of stop at the first operand that settles the answer. In `a and
                // b`, a false `a` means that the fields of `b` are not read and cannot raise an
                // error, so the order of operands matters and must be kept.
                return std::all_of(operands.begin(), operands.end(),
                                   [&](const FilterNode& operand) { return truth(operand); });
            case FilterNode::Kind::disjunction:
                return std::any_of(operands.begin(), operands.end(),
                                   [&](const FilterNode& operand) { return truth(operand); });
            case FilterNode::Kind::comparison:
                return compare(node);
            default:
                return truthy(value_of(node));
        }
    }

  private:
    FormatValue value_of(const FilterNode& node) {
        switch (node.kind) {
            case FilterNode::Kind::literal:
            case FilterNode::Kind::date:
                return node.value;
            case FilterNode::Kind::field:
                return field(node);
            default:
                // Reached for the four kinds that truth handles itself, so the two methods cannot
                // call each other forever on the same node. It makes `(a > 5) == true` work.
                return FormatValue::boolean(truth(node));
        }
    }

    // The cache holds the value of the bare field name; accessors are applied afresh for each
    // node. `x[0]` and `x[1]` thus share one read of `x`.
    FormatValue field(const FilterNode& node) {
        auto found = fields_.find(node.field);
        if (found == fields_.end()) {
            std::optional<FormatValue> value = item_.attribute(node.field);
            // An empty optional means that the item does not know the name. A known field without
            // a value comes back as an absent FormatValue instead, and is cached like any other.
            if (!value)
                throw FilterEvaluationError("There is no field \"" + node.field + "\" of " +
                                            item_.text());
            found = fields_.emplace(node.field, std::move(*value)).first;
        }
        // A copy, because the loop below replaces it step by step and the cached value must stay
        // whole for later nodes.
        FormatValue value = found->second;
        try {
            for (const PatternAccessor& accessor : node.accessors)
                value = accessor.kind == PatternAccessor::Kind::attribute
                            ? value.attribute(accessor.key)
                            : value.item(accessor);
        } catch (const PatternError& error) {
            // The accessor's own message lacks the place in the filter, so the node's source is
            // added.
            throw FilterEvaluationError(std::string(error.what()) + " in \"" + node.source + "\"");
        }
        return value;
    }

    bool compare(const FilterNode& node) {
        const Operand a{value_of(node.operands[0]), node.operands[0]};
        const Operand b{value_of(node.operands[1]), node.operands[1]};
        const FilterOperator op = node.op;
        // The right side is the one searched, hence the swapped arguments. For `not in` the
        // comparison with false inverts the answer. This comes before the null handling because a
        // list may be searched for null.
        if (op == FilterOperator::in || op == FilterOperator::not_in)
            return contains(b, a) == (op == FilterOperator::in);
        const bool equality = op == FilterOperator::equal || op == FilterOperator::not_equal;
        if (a.value.is_absent() || b.value.is_absent()) {
            if (!equality)
                throw FilterEvaluationError((a.value.is_absent() ? a : b).describe() +
                                            " has no value to order by");
            // With both sides absent, == holds and != does not. With one absent, the left half is
            // false, so == fails and != holds.
            return (a.value.is_absent() && b.value.is_absent()) == (op == FilterOperator::equal);
        }
        // Passing `equality` lets two booleans through for == and != while < and its kin are
        // refused.
        const std::optional<std::partial_ordering> order = try_order(a, b, equality);
        if (!order)
            throw FilterEvaluationError(
                std::string(equality ? "Cannot compare " : "Cannot order ") + a.describe() +
                " and " + b.describe());
        // A NaN makes the order unordered; then != is true and the other five tests are false.
        switch (op) {
            case FilterOperator::equal:
                return *order == 0;
            case FilterOperator::not_equal:
                return *order != 0;
            case FilterOperator::less:
                return *order < 0;
            case FilterOperator::less_equal:
                return *order <= 0;
            case FilterOperator::greater:
                return *order > 0;
            // Stands for >= alone: `in` and `not in` have returned above and the other operators
            // have their own cases.
            default:
                return *order >= 0;
        }
    }

    // Whether a text holds another, or a list holds an equal value.
    static bool contains(const Operand& whole, const Operand& part) {
        switch (whole.value.kind()) {
            case Kind::text:
                if (part.value.kind() != Kind::text)
                    throw FilterEvaluationError("Only a text can be looked for in a text, not " +
                                                part.describe());
                return whole.value.as_text().find(part.value.as_text()) != std::string::npos;
            case Kind::list:
                return std::any_of(whole.value.as_list().begin(), whole.value.as_list().end(),
                                   [&](const FormatValue& element) {
                                       // An element has no node of its own, so messages about it
                                       // quote the whole list.
                                       const Operand candidate{element, whole.node};
                                       if (element.is_absent() || part.value.is_absent())
                                           return element.is_absent() && part.value.is_absent();
                                       auto order = try_order(part, candidate, true);
                                       // An element of a kind that cannot be compared with `part`
                                       // counts as no match, so a mixed list can still be
                                       // searched. Times with and without a zone still throw from
                                       // order_times.
                                       return order && *order == 0;
                                   });
            case Kind::absent:
                throw FilterEvaluationError(whole.describe() + " has no value to look in");
            default:
                throw FilterEvaluationError("Cannot look in " + whole.describe() +
                                            "; in needs a text or a list");
        }
    }

    const FormatObject& item_;
    // Each field is read once per item: some accessors send requests.
    std::map<std::string, FormatValue, std::less<>> fields_;
};

}  // namespace

// A fresh Evaluator for each call keeps one item's cached fields from answering for the next.
bool evaluate_filter(const FilterNode& root, const FormatObject& item) {
    return Evaluator(item).truth(root);
}

}  // namespace fotowellpro
