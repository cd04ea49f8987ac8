/*
 * Converts the saved position of a node iterator to JSON and back. Export writes a fixed set of
 * members, with null for absent values. Reading first settles that exactly this set is present,
 * then checks the kind of each value while filling the record. A violation throws before a record
 * is returned, so callers never see one that is half filled.
 */
#include "fotowellpro/iterators/frozen_node_iterator.hpp"

#include <array>
#include <string_view>

namespace fotowellpro {
namespace {

// from_node uses this list both to refuse unknown members and to find missing ones. A new member
// therefore has to be added here as well as in export_node and from_node, or exported records
// would be refused on reading.
constexpr std::array<std::string_view, 9> FIELDS = {
    "query_hash",       "query_variables", "query_referer",
    "context_username", "total_index",     "best_before",
    "remaining_data",   "first_node",      "doc_id"};

Json text_or_null(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

[[noreturn]] void malformed(const std::string& what) {
    throw MalformedStructureError("Malformed FrozenNodeIterator structure: " + what);
}

// The key must exist, which from_node has checked before calling. An empty text stays a present
// value; null alone becomes absent.
std::optional<std::string> read_text_or_null(const Json& node, const char* key) {
    const Json& value = node.at(key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        malformed(std::string("\"") + key + "\" is neither text nor null");
    return value.get<std::string>();
}

std::optional<Json> read_object_or_null(const Json& node, const char* key) {
    const Json& value = node.at(key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_object())
        malformed(std::string("\"") + key + "\" is neither a mapping nor null");
    return value;
}

}  // namespace

Json FrozenNodeIterator::export_node() const {
    Json node = Json::object();
    node["query_hash"] = text_or_null(query_hash);
    node["query_variables"] = query_variables;
    node["query_referer"] = text_or_null(query_referer);
    node["context_username"] = text_or_null(context_username);
    node["total_index"] = total_index;
    node["best_before"] = best_before ? Json(*best_before) : Json(nullptr);
    node["remaining_data"] = remaining_data ? *remaining_data : Json(nullptr);
    node["first_node"] = first_node ? *first_node : Json(nullptr);
    node["doc_id"] = text_or_null(doc_id);
    return node;
}

FrozenNodeIterator FrozenNodeIterator::from_node(const Json& exported) {
    if (!exported.is_object())
        malformed("the node is not a mapping");
    // Works on a copy because the default for "first_node" may have to be added.
    Json node = exported;
    // Has to come before the search for missing members, which would otherwise refuse a record
    // without this one.
    if (!node.contains("first_node"))
        node["first_node"] = nullptr;
    for (const auto& [key, value] : node.items()) {
        bool known = false;
        for (std::string_view field : FIELDS)
            known = known || key == field;
        if (!known)
            malformed("unexpected member \"" + key + "\"");
    }
    for (std::string_view field : FIELDS) {
        if (!node.contains(std::string(field)))
            malformed("missing member \"" + std::string(field) + "\"");
    }

    FrozenNodeIterator frozen;
    frozen.query_hash = read_text_or_null(node, "query_hash");
    if (!node.at("query_variables").is_object())
        malformed("\"query_variables\" is not a mapping");
    frozen.query_variables = node.at("query_variables");
    frozen.query_referer = read_text_or_null(node, "query_referer");
    frozen.context_username = read_text_or_null(node, "context_username");
    const Json& total_index = node.at("total_index");
    // The value is stored signed, so an unsigned 9223372036854775808, one above the largest
    // std::int64_t, is refused instead of wrapping to a negative number. A number with a fraction
    // part, even 3.0, is refused too.
    if (!total_index.is_number_integer() ||
        (total_index.is_number_unsigned() && total_index.get<std::uint64_t>() > INT64_MAX))
        malformed("\"total_index\" is not a whole number");
    frozen.total_index = total_index.get<std::int64_t>();
    const Json& best_before = node.at("best_before");
    // Whole numbers are accepted as well and converted to double below.
    if (!best_before.is_null() && !best_before.is_number())
        malformed("\"best_before\" is neither a number nor null");
    if (best_before.is_number())
        frozen.best_before = best_before.get<double>();
    frozen.remaining_data = read_object_or_null(node, "remaining_data");
    // Null passes here, though thaw() later refuses a record without remaining data. "page_info"
    // is not required, since the walk simply ends on a page that lacks it.
    if (frozen.remaining_data) {
        // A page a resumed walk could not read would fail every later run.
        auto edges = frozen.remaining_data->find("edges");
        // The end test must come first, because the iterator may not be dereferenced when "edges"
        // is missing.
        if (edges == frozen.remaining_data->end() || !edges->is_array())
            malformed("\"remaining_data\" has no list of edges");
        for (const Json& edge : *edges) {
            if (!edge.is_object() || !edge.contains("node"))
                malformed("an edge of \"remaining_data\" has no node");
        }
    }
    frozen.first_node = read_object_or_null(node, "first_node");
    frozen.doc_id = read_text_or_null(node, "doc_id");
    return frozen;
}

}  // namespace fotowellpro
