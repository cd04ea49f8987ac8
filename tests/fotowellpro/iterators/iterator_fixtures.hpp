#pragma once

// Pages of a fake GraphQL connection and a small item type for the iterator
// tests.

#include <cstdint>
#include <string>
#include <vector>

#include "fotowellpro/client/client_fakes.hpp"
#include "fotowellpro/json.hpp"
#include "support/fake_service.hpp"

namespace fotowell::testing {

using namespace ::fotowellpro;

struct TestItem {
    std::string id;
    std::int64_t taken_at = 0;
};

inline TestItem wrap_node(const Json& node) {
    return {node.at("id").get<std::string>(), node.value("taken_at", std::int64_t{0})};
}

// Nodes {"id": "<prefix><n>", "taken_at": n} for n in [first, last].
inline Json connection_page(int first, int last, bool has_next, const std::string& end_cursor = "",
                            const std::string& prefix = "n") {
    Json edges = Json::array();
    for (int n = first; n <= last; ++n)
        edges.push_back({{"node", {{"id", prefix + std::to_string(n)}, {"taken_at", n}}}});
    Json page = Json::object();
    page["count"] = 99;
    page["page_info"] = {{"has_next_page", has_next},
                         {"end_cursor", end_cursor.empty() ? Json(nullptr) : Json(end_cursor)}};
    page["edges"] = edges;
    return page;
}

// The service's answer around a connection page, and the extractor that takes
// it out again.
inline std::string graphql_answer(const Json& page) {
    Json body = {{"data", {{"user", {{"edge_owner_to_timeline_media", page}}}}}, {"status", "ok"}};
    return to_json_compact(body);
}

inline Json extract_media(const Json& response) {
    return response.at("data").at("user").at("edge_owner_to_timeline_media");
}

inline std::vector<std::string> ids_of(const std::vector<TestItem>& items) {
    std::vector<std::string> ids;
    for (const TestItem& item : items)
        ids.push_back(item.id);
    return ids;
}

inline ContextOptions quick_options(std::shared_ptr<HttpTransport> transport) {
    ContextOptions options;
    options.transport = std::move(transport);
    options.sleep = false;
    options.request_timeout = 5;
    options.max_connection_attempts = 1;
    return options;
}

}  // namespace fotowell::testing
