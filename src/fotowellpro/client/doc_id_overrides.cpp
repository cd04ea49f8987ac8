/*
 * Replaces a listed document id and merges the extra variables into a copy of the query's own.
 */
#include "fotowellpro/client/doc_id_overrides.hpp"

namespace fotowellpro {

std::pair<std::string, Json> DocIdOverrides::patched(const std::string& doc_id,
                                                     const Json& variables) const {
    auto it = documents.find(doc_id);
    if (it == documents.end())
        return {doc_id, variables};
    // Variables that are not an object, such as null, give way to an empty one.
    Json merged = variables.is_object() ? variables : Json::object();
    for (const auto& [name, value] : extra_variables.items())
        merged[name] = value;
    return {it->second, std::move(merged)};
}

}  // namespace fotowellpro
