/*
 * Walks a paged GraphQL listing node by node while holding one page. The constructor takes a given
 * first page or queries for it; next_node() moves through its edges and queries for the next page
 * once they are used up. peek_node() and count() read the held page without fetching. freeze()
 * records the position so that the node handed out last comes again, and thaw() restores it into
 * an unused iterator for the same query. Node pointers lead into the held page, so they must not
 * be used after a later next_node() or thaw() has replaced it.
 */
#include "fotowellpro/iterators/node_iterator_core.hpp"

#include <algorithm>
#include <chrono>

#include "fotowellpro/client/context.hpp"
#include "fotowellpro/digest.hpp"
#include "fotowellpro/exceptions.hpp"

namespace fotowellpro {
namespace {

double now_seconds() {
    using namespace std::chrono;
    auto micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return static_cast<double>(micros) / 1e6;
}

Json text_or_null(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

// A record may hold only a connection's count: then the walk starts with the
// first page query.
bool holds_edges(const Json& connection) {
    auto edges = connection.is_object() ? connection.find("edges") : connection.end();
    return edges != connection.end() && edges->is_array();
}

// Returns the exception so that callers write the throw themselves, which shows the compiler that
// the path ends there.
BadResponseException malformed(const std::string& key_path) {
    return BadResponseException("Malformed page of a listing: \"" + key_path +
                                "\" is missing or of the wrong kind.");
}

// The check must precede the lookup, because operator[] on a constant object cannot add a missing
// key.
const Json& page_edges(const Json& page) {
    if (!holds_edges(page))
        throw malformed("edges");
    return page["edges"];
}

}  // namespace

// Compares objects without regard to the order of their keys, at every depth: {"a":1,"b":2} equals
// {"b":2,"a":1}. Equal sizes and a match for each left key are enough, as keys are unique. Arrays
// keep their order, so [1,2] differs from [2,1].
bool json_content_equal(const Json& left, const Json& right) {
    if (left.is_object() && right.is_object()) {
        if (left.size() != right.size())
            return false;
        for (const auto& [key, value] : left.items()) {
            auto other = right.find(key);
            if (other == right.end() || !json_content_equal(value, *other))
                return false;
        }
        return true;
    }
    if (left.is_array() && right.is_array()) {
        return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                          [](const Json& a, const Json& b) { return json_content_equal(a, b); });
    }
    return left == right;
}

NodeIteratorCore::NodeIteratorCore(FotowellProContext& context,
                                   std::optional<std::string> query_hash,
                                   EdgeExtractor edge_extractor, Json query_variables,
                                   std::optional<std::string> query_referer,
                                   std::optional<Json> first_data,
                                   std::optional<std::string> doc_id)
    : context_(&context),
      query_hash_(std::move(query_hash)),
      doc_id_(std::move(doc_id)),
      edge_extractor_(std::move(edge_extractor)),
      query_variables_(query_variables.is_null() ? Json::object() : std::move(query_variables)),
      query_referer_(std::move(query_referer)) {
    // Runs after the members are initialised, since query() reads them. Without usable first data,
    // constructing the iterator sends a request and can throw.
    if (first_data && holds_edges(*first_data)) {
        data_ = std::move(*first_data);
        // A page given by the caller counts as fetched now; in the other branch query() sets the
        // date.
        best_before_ = now_seconds() + SHELF_LIFE_SECONDS;
    } else {
        data_ = query(std::nullopt);
    }
}

// Fills a copy of the variables, so query_variables_ stays as constructed for magic(), freeze()
// and the comparison in thaw(). A doc_id takes precedence over the query hash. In that form the
// page length is sent only along with a cursor, whereas the hash form sends it with each request.
Json NodeIteratorCore::query(const std::optional<std::string>& after) {
    // Assigning through operator[] keeps a repeated key at its first position.
    Json variables = query_variables_;
    Json response;
    if (doc_id_) {
        variables["__relay_internal__pv__PolarisFeedShareMenurelayprovider"] = false;
        if (after) {
            variables["after"] = *after;
            variables["before"] = nullptr;
            variables["first"] = GRAPHQL_PAGE_LENGTH;
            variables["last"] = nullptr;
        }
        response = context_->doc_id_graphql_query(*doc_id_, variables, query_referer_);
    } else {
        variables["first"] = GRAPHQL_PAGE_LENGTH;
        if (after)
            variables["after"] = *after;
        response = context_->graphql_query(query_hash_.value_or(""), variables, query_referer_);
    }
    Json page = edge_extractor_(response);
    // Set after the request and the extraction, so a failure in either leaves the earlier date in
    // place.
    best_before_ = now_seconds() + SHELF_LIFE_SECONDS;
    return page;
}

// The loop makes at most two rounds: a fetched page is kept only if it has edges, so the second
// round returns a node or throws.
const Json* NodeIteratorCore::next_node() {
    for (;;) {
        const Json& edges = page_edges(*data_);
        if (page_index_ < edges.size()) {
            const Json& edge = edges[page_index_];
            auto node = edge.is_object() ? edge.find("node") : edge.end();
            if (node == edge.end())
                throw malformed("edges[" + std::to_string(page_index_) + "].node");
            // Both counters move only once the node is found, so a malformed edge leaves the
            // position unchanged.
            ++page_index_;
            ++total_index_;
            return &*node;
        }
        auto page_info = data_->find("page_info");
        if (page_info == data_->end() || !page_info->is_object())
            return nullptr;
        auto has_next = page_info->find("has_next_page");
        if (has_next == page_info->end() || !has_next->is_boolean() || !has_next->get<bool>())
            return nullptr;
        auto cursor = page_info->find("end_cursor");
        if (cursor == page_info->end() || cursor->is_null()) {
            // Asking without a cursor would start over at the first page.
            context_->log("The listing claims more pages but names none; ending it here.");
            return nullptr;
        }
        if (!cursor->is_string())
            throw malformed("page_info.end_cursor");
        // Kept apart from data_ for now, because edges still refers to the old page and the
        // comparison below needs both.
        Json next_page = query(cursor->get<std::string>());
        const Json& next_edges = page_edges(next_page);
        // A service that answers the same page again would otherwise loop forever.
        if (next_edges.empty() || json_content_equal(next_edges, edges))
            return nullptr;
        data_ = std::move(next_page);
        // Only the index within the page restarts; total_index_ goes on counting across pages.
        page_index_ = 0;
    }
}

// A malformed edge gives null here, while next_node() throws for it. With 50 edges and page_index_
// at 48, ahead 1 reads edges[49] and ahead 2 gives null.
const Json* NodeIteratorCore::peek_node(std::size_t ahead) const {
    if (!data_)
        return nullptr;
    const auto edges = data_->find("edges");
    if (edges == data_->end() || !edges->is_array() || page_index_ + ahead >= edges->size())
        return nullptr;
    const Json& edge = (*edges)[page_index_ + ahead];
    const auto node = edge.is_object() ? edge.find("node") : edge.end();
    return node != edge.end() ? &*node : nullptr;
}

std::optional<std::int64_t> NodeIteratorCore::count() const {
    if (!data_)
        return std::nullopt;
    auto count = data_->find("count");
    if (count == data_->end() || !count->is_number_integer())
        return std::nullopt;
    return count->get<std::int64_t>();
}

// The six digest bytes become eight base64 characters. The order of the four values is part of the
// digested text, so changing it would give the same listing a different result.
std::string NodeIteratorCore::magic() const {
    Json input = Json::array();
    input.push_back(text_or_null(query_hash_));
    input.push_back(query_variables_);
    input.push_back(text_or_null(query_referer_));
    input.push_back(text_or_null(context_->username));
    return base64url_nopad(blake2b_digest(to_json_spaced(input), 6));
}

// After three nodes of a first page of twelve, both counters stand at 3: the record says 2 items
// done and keeps the ten edges from index 2 on.
FrozenNodeIterator NodeIteratorCore::freeze() const {
    FrozenNodeIterator frozen;
    frozen.query_hash = query_hash_;
    frozen.query_variables = query_variables_;
    frozen.query_referer = query_referer_;
    frozen.context_username = context_->username;
    frozen.total_index = std::max<std::int64_t>(total_index_ - 1, 0);
    frozen.best_before = best_before_;
    if (data_) {
        // The item handed out last may not have been handled completely, so it
        // stays in the remaining data and comes again after thawing.
        Json remaining = *data_;
        const Json& edges = data_->at("edges");
        // The test for zero keeps the unsigned index from wrapping on an unused iterator. The
        // copied page retains its other members, so "page_info" still leads a resumed walk to the
        // next page.
        std::size_t start = std::min(page_index_ > 0 ? page_index_ - 1 : 0, edges.size());
        Json kept = Json::array();
        for (std::size_t i = start; i < edges.size(); ++i)
            kept.push_back(edges[i]);
        remaining["edges"] = std::move(kept);
        frozen.remaining_data = std::move(remaining);
    }
    frozen.first_node = first_node_;
    frozen.doc_id = doc_id_;
    return frozen;
}

// All checks come before the first assignment, so a refused record leaves the iterator as it was.
// page_index_ needs no reset: it was just found to be 0, and the kept edges start with the node to
// hand out next.
void NodeIteratorCore::thaw(const FrozenNodeIterator& state) {
    if (total_index_ != 0 || page_index_ != 0)
        throw InvalidArgumentException("thaw() called on already-used iterator.");
    // The variables are compared by content, so a different key order in the record does not count
    // as a mismatch.
    if (query_hash_ != state.query_hash ||
        !json_content_equal(query_variables_, state.query_variables) ||
        query_referer_ != state.query_referer || context_->username != state.context_username ||
        doc_id_ != state.doc_id)
        throw InvalidArgumentException("Mismatching resume information.");
    if (!state.best_before || *state.best_before == 0)
        throw InvalidArgumentException("\"best before\" date missing.");
    if (!state.remaining_data)
        throw InvalidArgumentException("\"remaining_data\" missing.");
    total_index_ = state.total_index;
    best_before_ = state.best_before;
    data_ = *state.remaining_data;
    // A record without a first node leaves the current value alone.
    if (state.first_node)
        first_node_ = state.first_node;
}

}  // namespace fotowellpro
