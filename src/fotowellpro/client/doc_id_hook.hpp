#pragma once

#include <functional>
#include <string>
#include <utility>

#include "fotowellpro/json.hpp"

namespace fotowellpro {

// Rewrites a document-id query before it is sent: takes the document id and
// the variables, returns the pair to send instead.
using DocIdOverrideHook =
    std::function<std::pair<std::string, Json>(const std::string& doc_id, const Json& variables)>;

// Process-wide; may be replaced while other threads run queries through it. An
// empty hook restores the default, which changes nothing.
void set_doc_id_override_hook(DocIdOverrideHook hook);
std::pair<std::string, Json> doc_id_override_hook(const std::string& doc_id, const Json& variables);

}  // namespace fotowellpro
