/*
 * Looks up entries that an answer must contain and turns JSON values into plain text;
 * required_entry returns a reference into the mapping, which must outlive it.
 */
#include "fotowellpro/client/json_entries.hpp"

namespace fotowellpro {

const Json& required_entry(const Json& mapping, const char* name) {
    if (!mapping.is_object() || !mapping.contains(name))
        throw MissingEntryError(name);
    return mapping[name];
}

std::string printable_value(const Json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return "None";
    if (value.is_boolean())
        return value.get<bool>() ? "True" : "False";
    return to_json_compact(value);
}

}  // namespace fotowellpro
