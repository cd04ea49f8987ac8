/*
 * Keeps headers in a vector and finds names by a linear scan that ignores ASCII case. Lookup,
 * change and removal all go through find, and set is the one place that adds an entry, so a name
 * occurs at most once whatever its spelling.
 */
#include "fotowellpro/client/header_map.hpp"

#include <algorithm>

namespace fotowellpro {

namespace {

// Unlike std::tolower this does not depend on the locale, and bytes outside A to Z stay as they
// are.
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// Sizes are compared first because std::equal reads as many characters from b as a has.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

HeaderMap::HeaderMap(std::initializer_list<Entry> entries) {
    for (const auto& [name, value] : entries)
        set(name, value);
}

std::vector<HeaderMap::Entry>::iterator HeaderMap::find(std::string_view name) {
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const Entry& entry) { return iequals(entry.first, name); });
}

std::vector<HeaderMap::Entry>::const_iterator HeaderMap::find(std::string_view name) const {
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const Entry& entry) { return iequals(entry.first, name); });
}

void HeaderMap::set(std::string_view name, std::string_view value) {
    auto it = find(name);
    if (it == entries_.end()) {
        entries_.emplace_back(std::string(name), std::string(value));
    } else {
        it->first = name;
        it->second = value;
    }
}

// Returns a copy, which stays valid when the map changes later.
std::optional<std::string> HeaderMap::get(std::string_view name) const {
    auto it = find(name);
    if (it == entries_.end())
        return std::nullopt;
    return it->second;
}

bool HeaderMap::contains(std::string_view name) const {
    return find(name) != entries_.end();
}

bool HeaderMap::erase(std::string_view name) {
    auto it = find(name);
    if (it == entries_.end())
        return false;
    entries_.erase(it);
    return true;
}

void HeaderMap::update(const HeaderMap& other) {
    for (const auto& [name, value] : other.entries_)
        set(name, value);
}

}  // namespace fotowellpro
