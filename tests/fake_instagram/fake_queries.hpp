#pragma once

// The fake's answers to the GraphQL queries a download and a session check
// send: by document id (POST) or by query hash (GET), with the decoded
// "variables" of the request.

#include <optional>
#include <string>

#include "fake_instagram/fake_catalog.hpp"

namespace fotowell::fake_instagram {

struct FakeFeeds {
    const FakeFeed& profile;
    const FakeFeed& hashtag;
};

// nullopt: a query the fake does not know. Known queries about unknown names
// answer as the service does for them (no users, a null user).
std::optional<Json> answer_doc_id_query(const FakeFeeds& feeds, const std::string& doc_id,
                                        const Json& variables);
// Queries the service answers only for a signed-in user; others get sent to
// the login page.
bool query_needs_session(const std::string& query_hash);

std::optional<Json> answer_query_hash(const FakeFeeds& feeds, const std::string& query_hash,
                                      const Json& variables, bool valid_session);

}  // namespace fotowell::fake_instagram
