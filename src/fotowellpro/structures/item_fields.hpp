#pragma once

// An item's pattern fields as one table, so the names an item answers to and
// the way it reads them cannot drift apart: filters check names before any
// item exists.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "fotowellpro/format/format_value.hpp"

namespace fotowellpro {

template <class Item>
struct ItemField {
    std::string_view name;
    FormatValue (*read)(const Item& item);
};

template <class Item, std::size_t N>
std::optional<FormatValue> read_item_field(const ItemField<Item> (&fields)[N], const Item& item,
                                           std::string_view name) {
    for (const ItemField<Item>& field : fields)
        if (field.name == name)
            return field.read(item);
    return std::nullopt;
}

template <class Item, std::size_t N>
std::vector<std::string_view> item_field_names(const ItemField<Item> (&fields)[N]) {
    std::vector<std::string_view> names;
    for (const ItemField<Item>& field : fields)
        names.push_back(field.name);
    return names;
}

// The fields a post or a story item answers, in the order of their tables.
std::vector<std::string_view> post_field_names();
std::vector<std::string_view> story_item_field_names();

}  // namespace fotowellpro
