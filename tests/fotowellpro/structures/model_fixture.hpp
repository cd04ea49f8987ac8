#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../client/client_fakes.hpp"
#include "fotowellpro/client/context.hpp"
#include "fotowellpro/json.hpp"
#include "support/fake_service.hpp"
#include "support/sandbox.hpp"

namespace fotowell::testing {

using namespace ::fotowellpro;
using fotowell::testing::Answer;
using fotowell::testing::FakeHostMap;
using fotowell::testing::FakeService;
using fotowell::testing::RecordedRequest;

// A client context wired to a fake service, and a fresh folder. GraphQL answers are scripted by
// document id or query hash; both kinds travel to "/graphql/query".
class ModelTest : public fotowell::testing::Sandbox {
  protected:
    ModelTest() {
        auto by_query = [this](const RecordedRequest& request) {
            auto key =
                request.method == "POST" ? request.field("doc_id") : request.param("query_hash");
            auto found = key ? graphql_answers_.find(*key) : graphql_answers_.end();
            if (found == graphql_answers_.end() || found->second.empty())
                return Answer::text("not scripted", 404);
            Answer answer = found->second.front();
            if (found->second.size() > 1)
                found->second.erase(found->second.begin());
            return answer;
        };
        service.on("POST", "/graphql/query", by_query);
        service.on("GET", "/graphql/query", by_query);
    }

    static ContextOptions options(std::shared_ptr<HttpTransport> transport) {
        ContextOptions options;
        options.transport = std::move(transport);
        options.sleep = false;
        options.request_timeout = 5;
        options.max_connection_attempts = 1;
        return options;
    }

    // Answers queued for one document id or query hash; the last one repeats.
    // The handler runs on the server's thread, so script before sending.
    void on_graphql(const std::string& id, const std::string& body, int status = 200) {
        graphql_answers_[id].push_back(Answer::json(body, status));
    }

    // The answer of the post metadata query carrying media.
    static std::string media_answer(const std::string& media) {
        return R"({"data": {"xdt_shortcode_media": )" + media + R"(}, "status": "ok"})";
    }

    void log_in() {
        context.username = "viewer";
        context.user_id = "42";
    }

    std::vector<RecordedRequest> graphql_requests() const {
        return service.requests_to("/graphql/query");
    }

    // The GraphQL identifier and the variables exactly as sent.
    static std::pair<std::string, std::string> query_of(const RecordedRequest& request) {
        if (request.method == "POST")
            return {request.field("doc_id").value_or(""), request.field("variables").value_or("")};
        return {request.param("query_hash").value_or(""), request.param("variables").value_or("")};
    }

    FakeService service;
    FakeHostMap hosts{service};
    TestContext test{options(hosts.transport())};
    FotowellProContext& context = test.context;

  private:
    std::map<std::string, std::vector<Answer>> graphql_answers_;
};

}  // namespace fotowell::testing
