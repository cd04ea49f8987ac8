#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "fotowellpro/json.hpp"
#include "fotowellpro/structures/json_exportable.hpp"

namespace fotowellpro {

// The position of a node iterator, as a resume file keeps it. The members are
// in the order and under the names the file uses.
struct FrozenNodeIterator : JsonExportable {
    std::optional<std::string> query_hash;
    Json query_variables = Json::object();
    std::optional<std::string> query_referer;
    std::optional<std::string> context_username;
    // Items completely handled: the one under way when frozen is not counted.
    std::int64_t total_index = 0;
    // Seconds since the Unix epoch.
    std::optional<double> best_before;
    std::optional<Json> remaining_data;
    std::optional<Json> first_node;
    std::optional<std::string> doc_id;

    std::string node_type() const override { return "FrozenNodeIterator"; }
    // The nine members in their order; absent values as null.
    Json export_node() const override;

    // The record from an exported node. A missing "first_node" reads as null;
    // any other missing member, an unknown one or a member of the wrong type
    // throws MalformedStructureError.
    static FrozenNodeIterator from_node(const Json& node);
};

}  // namespace fotowellpro
