#pragma once

#include <map>
#include <string>
#include <utility>

#include "fotowellpro/json.hpp"

namespace fotowellpro {

// Documents the outside service moved, and the variables the moved ones need.
// A context is given one set and keeps it, so every query of one download
// agrees with the others. The default changes nothing.
struct DocIdOverrides {
    // Document id as the engine knows it, to the id to send instead.
    std::map<std::string, std::string> documents;
    // Added to the variables of a replaced document, winning over its own.
    Json extra_variables = Json::object();

    // The document id and variables to send for a query.
    std::pair<std::string, Json> patched(const std::string& doc_id, const Json& variables) const;
};

}  // namespace fotowellpro
