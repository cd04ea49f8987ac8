#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "fotowellpro/iterators/frozen_node_iterator.hpp"
#include "fotowellpro/json.hpp"

namespace fotowellpro {

class FotowellProContext;

// The walk over a GraphQL connection, node by node, one page held at a time.
// NodeIterator wraps the nodes into items; resumable iteration works on this.
class NodeIteratorCore {
  public:
    using EdgeExtractor = std::function<Json(const Json& response)>;

    static constexpr int GRAPHQL_PAGE_LENGTH = 12;
    // How long fetched page data is trusted.
    static constexpr double SHELF_LIFE_SECONDS = 29 * 24 * 3600.0;

    // Without first_data the first page is fetched here, so this can throw
    // any error of a GraphQL query.
    NodeIteratorCore(FotowellProContext& context, std::optional<std::string> query_hash,
                     EdgeExtractor edge_extractor, Json query_variables,
                     std::optional<std::string> query_referer, std::optional<Json> first_data,
                     std::optional<std::string> doc_id);

    // The next node, or nullptr at the end. The pointer stays valid until the
    // next call. A failed page fetch leaves the position as it was.
    const Json* next_node();
    // The node next_node() will hand out when it is on the page already held,
    // else nullptr; never fetches and never moves the position. ahead counts
    // further nodes past that one on the same page.
    const Json* peek_node(std::size_t ahead = 0) const;

    std::optional<std::int64_t> count() const;
    std::int64_t total_index() const { return total_index_; }
    // Eight URL-safe Base64 characters naming this iteration's resume file.
    std::string magic() const;

    const std::optional<Json>& first_node() const { return first_node_; }
    void set_first_node(const Json& node) { first_node_ = node; }

    FrozenNodeIterator freeze() const;
    // Throws InvalidArgumentException when the record does not belong to this
    // fresh iterator.
    void thaw(const FrozenNodeIterator& state);

    FotowellProContext& context() const { return *context_; }

  private:
    Json query(const std::optional<std::string>& after);

    FotowellProContext* context_;
    std::optional<std::string> query_hash_;
    std::optional<std::string> doc_id_;
    EdgeExtractor edge_extractor_;
    Json query_variables_;
    std::optional<std::string> query_referer_;
    std::size_t page_index_ = 0;
    std::int64_t total_index_ = 0;
    std::optional<Json> data_;
    std::optional<double> best_before_;
    std::optional<Json> first_node_;
};

// Equality of decoded JSON values as the service's data is compared: mappings
// by content regardless of member order.
bool json_content_equal(const Json& left, const Json& right);

}  // namespace fotowellpro
