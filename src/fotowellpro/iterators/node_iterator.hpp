#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "fotowellpro/iterators/frozen_node_iterator.hpp"
#include "fotowellpro/iterators/node_iterator_core.hpp"
#include "fotowellpro/json.hpp"

namespace fotowellpro {

// Walks a paged GraphQL connection and hands out each node wrapped as an Item
// (a post, a profile, a comment). Pages are fetched lazily; only the current
// one is held. The position can be frozen and thawed into a fresh iterator
// built the same way, which is how interrupted downloads resume.
template <class Item>
class NodeIterator {
  public:
    using EdgeExtractor = std::function<Json(const Json& response)>;
    using NodeWrapper = std::function<Item(const Json& node)>;
    using IsFirst = std::function<bool(const Item& item, const std::optional<Item>& current_first)>;

    NodeIterator(FotowellProContext& context, std::optional<std::string> query_hash,
                 EdgeExtractor edge_extractor, NodeWrapper node_wrapper,
                 Json query_variables = Json::object(),
                 std::optional<std::string> query_referer = std::nullopt,
                 std::optional<Json> first_data = std::nullopt, IsFirst is_first = nullptr,
                 std::optional<std::string> doc_id = std::nullopt)
        : core_(context, std::move(query_hash), std::move(edge_extractor),
                std::move(query_variables), std::move(query_referer), std::move(first_data),
                std::move(doc_id)),
          node_wrapper_(std::move(node_wrapper)),
          is_first_(std::move(is_first)) {}

    // The next item, absent at the end.
    std::optional<Item> next() {
        const Json* node = core_.next_node();
        if (node == nullptr)
            return std::nullopt;
        Item item = node_wrapper_(*node);
        if (is_first_) {
            if (is_first_(item, first_item()))
                core_.set_first_node(*node);
        } else if (!core_.first_node()) {
            core_.set_first_node(*node);
        }
        return item;
    }

    // The item next() will hand out, when it needs no page fetch; else absent.
    // A fresh item on every call, built from the same node. ahead: that many
    // items further on the same page.
    std::optional<Item> peek(std::size_t ahead = 0) const {
        const Json* node = core_.peek_node(ahead);
        if (node == nullptr)
            return std::nullopt;
        return node_wrapper_(*node);
    }

    // The service's "count" of the current page, not necessarily what the
    // walk yields.
    std::optional<std::int64_t> count() const { return core_.count(); }
    std::int64_t total_index() const { return core_.total_index(); }
    std::string magic() const { return core_.magic(); }
    // A new item made from the first node on every call.
    std::optional<Item> first_item() const {
        const auto& node = core_.first_node();
        if (!node)
            return std::nullopt;
        return node_wrapper_(*node);
    }
    static int page_length() { return NodeIteratorCore::GRAPHQL_PAGE_LENGTH; }

    FrozenNodeIterator freeze() const { return core_.freeze(); }
    void thaw(const FrozenNodeIterator& state) { core_.thaw(state); }

    NodeIteratorCore& core() { return core_; }

  private:
    NodeIteratorCore core_;
    NodeWrapper node_wrapper_;
    IsFirst is_first_;
};

}  // namespace fotowellpro
