#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fotowellpro/client/context_output.hpp"
#include "fotowellpro/client/doc_id_overrides.hpp"
#include "fotowellpro/client/header_map.hpp"
#include "fotowellpro/client/http_session.hpp"
#include "fotowellpro/client/rate_controller.hpp"
#include "fotowellpro/hosts.hpp"
#include "fotowellpro/json.hpp"

namespace fotowellpro {

class FotowellProContext;

using RateControllerFactory =
    std::function<std::unique_ptr<RateController>(FotowellProContext& context)>;

struct ContextOptions {
    bool sleep = true;
    bool quiet = false;
    std::optional<std::string> user_agent;
    int max_connection_attempts = 3;
    double request_timeout = 300.0;
    RateControllerFactory rate_controller;
    std::optional<std::vector<int>> fatal_status_codes;
    bool iphone_support = true;
    // Blocks for the random pause; tests pass a recorder instead.
    std::function<void(double seconds)> sleeper;
    // Carries every session the context makes; the process-wide libcurl
    // transport when absent.
    std::shared_ptr<HttpTransport> transport;
    // Applied to every document-id query of the context.
    DocIdOverrides doc_id_overrides;
};

// State between the two steps of a password login.
struct TwoFactorPending {
    std::shared_ptr<HttpSession> session;
    std::string username;
    std::string identifier;
};

// Lines of an HTTP response's headers, names as received.
using HeaderList = std::vector<HeaderMap::Entry>;

class AnonymousCopy;
class GraphqlNodeList;

std::string default_user_agent();
// A new session with the source's cookies as plain name-to-value cookies (no
// domains or paths), a copy of its headers and the given timeout.
std::shared_ptr<HttpSession> copy_session(const HttpSession& source,
                                          std::optional<double> request_timeout);
// The mobile app's header table, with this moment's connection speed, time-zone
// offset and a fresh session UUID.
HeaderMap default_iphone_headers();
// The text describing a failed response: status, reason, the service's own
// status and message when the body has them, and the address.
std::string _response_error(HttpResponse& response);

// The engine's connection to the service: one per engine, used by one thread
// at a time.
class FotowellProContext : public ContextOutput {
  public:
    explicit FotowellProContext(ContextOptions options = {});
    ~FotowellProContext() override;
    FotowellProContext(const FotowellProContext&) = delete;
    FotowellProContext& operator=(const FotowellProContext&) = delete;

    std::string user_agent;
    double request_timeout;
    std::optional<std::string> username;
    std::optional<std::string> user_id;
    bool sleep;
    int max_connection_attempts;
    int graphql_page_length = 50;
    std::optional<TwoFactorPending> two_factor_auth_pending;
    bool iphone_support;
    HeaderMap iphone_headers;
    bool raise_all_errors = false;
    std::vector<int> fatal_status_codes;
    // Profiles looked up by id; holds whatever the profile model stores.
    std::map<std::int64_t, std::any> profile_id_cache;

    HttpSession& session() { return *session_; }
    const std::shared_ptr<HttpSession>& session_ptr() const { return session_; }
    void set_session(std::shared_ptr<HttpSession> session) { session_ = std::move(session); }
    RateController& rate_controller() { return *rate_controller_; }
    const std::shared_ptr<HttpTransport>& transport() const { return transport_; }

    bool is_logged_in() const { return username && !username->empty(); }

    HeaderMap _default_http_header(bool empty_session_only = false) const;
    std::shared_ptr<HttpSession> get_anonymous_session() const;

    // For the length of the returned guard the context is anonymous, with a
    // fresh session and mobile header table; the guard puts everything back.
    [[nodiscard]] AnonymousCopy anonymous_copy();
    // Runs block on the context made anonymous for its length.
    void anonymous_copy(const std::function<void(FotowellProContext&)>& block);

    // Runs block; an engine error escaping it is reported (after extra_info and
    // ": " when extra_info is not empty) and swallowed unless raise_all_errors.
    void error_catcher(const std::string& extra_info, const std::function<void()>& block);
    void error_catcher(const std::function<void()>& block) { error_catcher("", block); }

    // Repeats stored errors unless quiet, then closes the session.
    void close();

    // The random pause before requests.
    void do_sleep();

    Json get_json(const std::string& path, const Json& params = Json::object(),
                  const std::string& host = WEB_HOST,
                  std::shared_ptr<HttpSession> session = nullptr,
                  HeaderList* response_headers = nullptr, bool use_post = false);
    Json graphql_query(const std::string& query_hash, const Json& variables,
                       const std::optional<std::string>& referer = std::nullopt);
    Json doc_id_graphql_query(const std::string& doc_id, const Json& variables,
                              const std::optional<std::string>& referer = std::nullopt);
    // The older paging walk; it halves the page length on a 400 down to 12.
    GraphqlNodeList graphql_node_list(const std::string& query_hash, Json& query_variables,
                                      const std::optional<std::string>& query_referer,
                                      std::function<Json(const Json&)> edge_extractor,
                                      std::optional<Json> first_data = std::nullopt);
    Json get_iphone_json(const std::string& path, const Json& params = Json::object());

    // Media transfers: no session state, no pause, no rate wait, no retry.
    // get_raw may be called from another thread than the context's user; it
    // stops with a TransportError once cancelled holds true.
    HttpResponse get_raw(const std::string& url,
                         std::shared_ptr<const std::atomic<bool>> cancelled = nullptr);
    void write_raw(HttpResponse& response, const std::string& filename);
    void write_raw(std::string_view bytes, const std::string& filename);
    void get_and_write_raw(const std::string& url, const std::string& filename);
    HttpResponse head(const std::string& url, bool allow_redirects = false);

  private:
    friend class AnonymousCopy;

    Json get_json_attempt(const std::string& path, const FieldList& fields, const Json& params,
                          const std::string& host, HttpSession& session,
                          HeaderList* response_headers, bool use_post);
    std::shared_ptr<HttpSession> graphql_session(const std::optional<std::string>& referer);

    std::shared_ptr<HttpTransport> transport_;
    std::shared_ptr<HttpSession> session_;
    std::function<void(double)> sleeper_;
    const DocIdOverrides doc_id_overrides_;
    std::unique_ptr<RateController> rate_controller_;
};

class AnonymousCopy {
  public:
    explicit AnonymousCopy(FotowellProContext& context);
    ~AnonymousCopy();
    AnonymousCopy(const AnonymousCopy&) = delete;
    AnonymousCopy& operator=(const AnonymousCopy&) = delete;

    FotowellProContext& context() { return context_; }

  private:
    FotowellProContext& context_;
    std::shared_ptr<HttpSession> session_;
    std::optional<std::string> username_;
    std::optional<std::string> user_id_;
    HeaderMap iphone_headers_;
};

// A page-by-page walk over a GraphQL connection, fetching the next page when
// the current one is used up.
class GraphqlNodeList {
  public:
    using EdgeExtractor = std::function<Json(const Json& response)>;

    GraphqlNodeList(FotowellProContext& context, std::string query_hash, Json& query_variables,
                    std::optional<std::string> query_referer, EdgeExtractor edge_extractor,
                    std::optional<Json> first_data = std::nullopt);

    // The next node, or absent at the end.
    std::optional<Json> next();

  private:
    Json fetch();

    FotowellProContext& context_;
    std::string query_hash_;
    Json& query_variables_;
    std::optional<std::string> query_referer_;
    EdgeExtractor edge_extractor_;
    std::optional<Json> data_;
    std::size_t index_ = 0;
};

}  // namespace fotowellpro
