/*
 * Sends JSON queries to the service and turns each outcome into parsed JSON or a typed exception.
 * The retry loop in get_json sleeps, waits for the rate controller, runs get_json_attempt once and
 * decides by exception type whether to go round again. The GraphQL functions prepare parameters
 * and a session copy and then go through get_json. GraphqlNodeList pages through such queries node
 * by node, keeping its cursor in the caller's query variables and lowering the context's page
 * length when the service refuses a page.
 */
#include <algorithm>

#include "fotowellpro/client/context.hpp"

#include "fotowellpro/ascii.hpp"
#include "fotowellpro/client/json_entries.hpp"
#include "fotowellpro/client/url_parts.hpp"
#include "fotowellpro/exceptions.hpp"

namespace fotowellpro {

namespace {

// Redirects to the same host that one JSON request follows before it counts
// as a failed attempt; the service never chains this many.
constexpr int kMaxJsonRedirects = 30;

// Null entries are left out, so an optional parameter can be passed as null; anything but an
// object gives an empty list. Booleans travel as True and False, as printable_value writes them.
FieldList to_fields(const Json& params) {
    FieldList fields;
    if (!params.is_object())
        return fields;
    for (const auto& [name, value] : params.items())
        if (!value.is_null())
            fields.emplace_back(name, printable_value(value));
    return fields;
}

// The first count characters (code points) of UTF-8 text.
std::string utf8_prefix(const std::string& text, std::size_t count, bool& cut) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so a cut falls only
        // in front of a lead byte. With a count of 2, three two-byte characters are cut at byte 4.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        // Reached only when a further character exists, so text of exactly count characters comes
        // back whole with cut false.
        if (chars == count) {
            cut = true;
            return text.substr(0, i);
        }
        ++chars;
    }
    cut = false;
    return text;
}

std::string quote_keeping_slash(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The byte is unsigned so that values above 127 shift to a valid index: 0xC3 gives the digits
    // C and 3, hence %C3.
    for (unsigned char c : text) {
        if (ascii_isalnum(c) || c == '_' || c == '.' || c == '-' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool is_login_page(const std::string& location) {
    for (const char* host : {WEB_HOST, MOBILE_API_HOST})
        if (location.starts_with(std::string("https://") + host + "/accounts/login"))
            return true;
    return false;
}

}  // namespace

// Gives text such as: 404 Not Found - "fail" status when accessing, followed by the address. The
// body only adds detail, so when it cannot be read or parsed, the status line and address are used
// alone.
std::string _response_error(HttpResponse& response) {
    std::string text = std::to_string(response.status_code) + " " + response.reason;
    try {
        Json body = parse_json(response.text());
        if (body.is_object() && body.contains("status")) {
            text += " - \"" + printable_value(body["status"]) + "\" status";
            if (body.contains("message"))
                text += ", message \"" + printable_value(body["message"]) + "\"";
        }
    } catch (const JsonDecodeError&) {
    } catch (const TransportError&) {
    }
    return text + " when accessing " + response.url;
}

// Returns the JSON of the first attempt that succeeds. GraphqlNodeList::fetch relies on
// QueryReturnedBadRequestException leaving here unchanged, so that type must not be handled by the
// catches below.
Json FotowellProContext::get_json(const std::string& path, const Json& params,
                                  const std::string& host, std::shared_ptr<HttpSession> session,
                                  HeaderList* response_headers, bool use_post) {
    // Without a session of its own, the query runs on the context's session and changes that one's
    // cookies.
    HttpSession& used = session ? *session : *session_;
    FieldList fields = to_fields(params);
    // The rate controller's types this request counts under, in the order it
    // waits for them.
    std::vector<std::string> query_types;
    // A request may count under several types, such as a query hash and "iphone". One that goes to
    // neither known host and has no hash or doc_id gets no type and skips the rate controller.
    const bool graphql_path = path.find("graphql/query") != std::string::npos;
    const bool is_graphql_query = graphql_path && params.contains("query_hash");
    const bool is_doc_id_query = graphql_path && params.contains("doc_id");
    if (is_graphql_query)
        query_types.push_back(printable_value(params["query_hash"]));
    if (is_doc_id_query)
        query_types.push_back(printable_value(params["doc_id"]));
    if (host == MOBILE_API_HOST)
        query_types.push_back("iphone");
    if (!is_graphql_query && !is_doc_id_query && host == WEB_HOST)
        query_types.push_back("other");
    // A setting of zero or less still gives one attempt.
    const int attempts = std::max(1, max_connection_attempts);
    for (int attempt = 1;; ++attempt) {
        std::string failure;
        // The flags are declared inside the loop and so start afresh each round; the exception
        // finally thrown reflects the last failure, not earlier ones.
        bool not_found = false;
        bool too_many_requests = false;
        try {
            // The sleep and the rate controller's waits come before every attempt, retries
            // included.
            do_sleep();
            for (const auto& query_type : query_types)
                rate_controller_->wait_before_query(query_type);
            return get_json_attempt(path, fields, params, host, used, response_headers, use_post);
        } catch (const QueryReturnedNotFoundException& caught) {
            failure = caught.what();
            not_found = true;
        } catch (const TooManyRequestsException& caught) {
            failure = caught.what();
            too_many_requests = true;
        } catch (const ConnectionException& caught) {
            failure = caught.what();
        } catch (const JsonDecodeError& caught) {
            failure = caught.what();
        } catch (const TransportError& caught) {
            failure = caught.what();
        }
        std::string text = "JSON Query to " + path + ": " + failure;
        // When the attempts are used up, a 404 keeps its own type, while the other failures caught
        // above, 429 and undecodable JSON included, all become ConnectionException.
        if (attempt >= attempts) {
            if (not_found)
                throw QueryReturnedNotFoundException(text);
            throw ConnectionException(text);
        }
        error(text + " [retrying; skip with ^C]", false);
        // Reached only when another attempt follows; after the last one the exception has already
        // left the loop.
        if (too_many_requests)
            for (const auto& query_type : query_types)
                rate_controller_->handle_429(query_type);
    }
}

// Makes one try without retries, in a fixed order: fatal status codes, then redirects, then the
// final status, then the status entry in the body.
Json FotowellProContext::get_json_attempt(const std::string& path, const FieldList& fields,
                                          const Json& params, const std::string& host,
                                          HttpSession& session, HeaderList* response_headers,
                                          bool use_post) {
    (void)params;
    const std::string url = "https://" + host + "/" + path;
    RequestOptions request;
    request.url = url;
    // Redirects are followed below and not by the session, so that one leading to the login page
    // can be recognized and reported.
    request.allow_redirects = false;
    if (use_post) {
        request.method = "POST";
        request.form = fields;
    } else {
        request.params = fields;
    }
    HttpResponse response = session.request(request);

    // Comes before the redirect loop, so a redirect code on the fatal list aborts at once instead
    // of being followed.
    if (std::find(fatal_status_codes.begin(), fatal_status_codes.end(), response.status_code) !=
        fatal_status_codes.end()) {
        std::string redirect_part;
        if (auto location = response.header("Location"))
            redirect_part = " redirect to " + *location;
        std::string body_part;
        if (auto type = response.header("Content-Type");
            type && type->starts_with("application/json")) {
            // Only a JSON body is quoted, at most 500 characters of it, and the ellipsis shows
            // that more followed.
            bool cut = false;
            std::string quoted = utf8_prefix(response.text(), 500, cut);
            body_part = ": " + quoted + (cut ? "\u2026" : "");
        }
        throw AbortDownloadException("Query to https://" + host + "/" + path +
                                     " responded with \"" + std::to_string(response.status_code) +
                                     " " + response.reason + "\"" + redirect_part + body_part);
    }

    for (int redirects = 0; response.is_redirect(); ++redirects) {
        std::string location = *response.header("Location");
        log("\nHTTP redirect from https://" + host + "/" + path + " to " + location);
        if (is_login_page(location)) {
            if (!is_logged_in())
                throw LoginRequiredException(
                    "Redirected to login page. Use --login or --load-cookies.");
            throw AbortDownloadException(
                "Redirected to login page. You've been logged out, please wait some time, "
                "recreate the session and try again");
        }
        // A redirect to another host ends the loop with the redirect status still in response, and
        // the default branch below turns it into ConnectionException. The slash after the host
        // keeps longer host names from matching.
        if (!location.starts_with("https://" + host + "/"))
            break;
        if (redirects >= kMaxJsonRedirects)
            throw TransportError("Exceeded " + std::to_string(kMaxJsonRedirects) + " redirects.");
        // The follow-up is a GET even after a POST, and the same fields then travel in the query.
        RequestOptions follow;
        follow.url = location.ends_with('/') ? location : location + "/";
        follow.params = fields;
        follow.allow_redirects = false;
        response = session.request(follow);
    }

    // Filled before the status is judged, so the caller has the headers even when the switch below
    // throws; a retry overwrites them.
    if (response_headers)
        *response_headers = response.header_list;

    switch (response.status_code) {
        case 200:
            break;
        case 400: {
            // These three messages abort the run. Any other 400, also one whose body is not JSON,
            // becomes QueryReturnedBadRequestException, which GraphqlNodeList::fetch answers with
            // a shorter page.
            try {
                Json body = parse_json(response.text());
                if (body.is_object() && body.contains("message")) {
                    const Json& message = body["message"];
                    if (message == "feedback_required" || message == "checkpoint_required" ||
                        message == "challenge_required")
                        throw AbortDownloadException(_response_error(response));
                }
            } catch (const JsonDecodeError&) {
            }
            throw QueryReturnedBadRequestException(_response_error(response));
        }
        case 404:
            throw QueryReturnedNotFoundException(_response_error(response));
        case 429:
            throw TooManyRequestsException(_response_error(response));
        default:
            throw ConnectionException(_response_error(response));
    }

    Json result = parse_json(response.text());
    // A 200 can still report a failure: any status but "ok" throws ConnectionException, which
    // get_json retries. A missing status passes here, and the GraphQL functions only log it.
    if (result.is_object() && result.contains("status") && result["status"] != "ok")
        throw ConnectionException(_response_error(response));
    return result;
}

std::shared_ptr<HttpSession> FotowellProContext::graphql_session(
    const std::optional<std::string>& referer) {
    auto session = copy_session(*session_, request_timeout);
    session->headers.update(_default_http_header(true));
    // The erasures and settings must follow the update above, which could otherwise bring back or
    // replace these headers.
    session->headers.erase("Connection");
    session->headers.erase("Content-Length");
    session->headers.set("authority", WEB_HOST);
    session->headers.set("scheme", "https");
    session->headers.set("accept", "*/*");
    if (referer)
        session->headers.set("referer", quote_keeping_slash(*referer));
    return session;
}

Json FotowellProContext::graphql_query(const std::string& query_hash, const Json& variables,
                                       const std::optional<std::string>& referer) {
    auto session = graphql_session(referer);
    Json params = Json::object();
    params["query_hash"] = query_hash;
    // The variables travel as one JSON string, because the form fields are flat and could not hold
    // nested values separately.
    params["variables"] = to_json_compact(variables);
    Json result = get_json("graphql/query", params, WEB_HOST, session);
    session->close();
    if (!result.is_object() || !result.contains("status"))
        error("GraphQL response did not contain a \"status\" field.");
    return result;
}

Json FotowellProContext::doc_id_graphql_query(const std::string& doc_id, const Json& variables,
                                              const std::optional<std::string>& referer) {
    // What patched returns is what gets sent, and the rate controller counts the query under that
    // id, not under the caller's.
    auto [used_doc_id, used_variables] = doc_id_overrides_.patched(doc_id, variables);
    auto session = graphql_session(referer);
    Json params = Json::object();
    params["variables"] = to_json_compact(used_variables);
    params["doc_id"] = used_doc_id;
    params["server_timestamps"] = "true";
    Json result = get_json("graphql/query", params, WEB_HOST, session, nullptr, true);
    session->close();
    if (!result.is_object() || !result.contains("status"))
        error("GraphQL response did not contain a \"status\" field.");
    return result;
}

GraphqlNodeList FotowellProContext::graphql_node_list(
    const std::string& query_hash, Json& query_variables,
    const std::optional<std::string>& query_referer,
    std::function<Json(const Json&)> edge_extractor, std::optional<Json> first_data) {
    return GraphqlNodeList(*this, query_hash, query_variables, query_referer,
                           std::move(edge_extractor), std::move(first_data));
}

// Keeps references to the context and to the caller's query_variables, so both must outlive the
// list, and paging writes "first" and "after" into the caller's object. An empty first_data counts
// as none, and the first call of next then fetches the page.
GraphqlNodeList::GraphqlNodeList(FotowellProContext& context, std::string query_hash,
                                 Json& query_variables, std::optional<std::string> query_referer,
                                 EdgeExtractor edge_extractor, std::optional<Json> first_data)
    : context_(context),
      query_hash_(std::move(query_hash)),
      query_variables_(query_variables),
      query_referer_(std::move(query_referer)),
      edge_extractor_(std::move(edge_extractor)) {
    if (first_data && !first_data->empty())
        data_ = std::move(*first_data);
}

// Each 400 halves the page length, for example 50 to 25 to 12; the next half, 6, is below 12, so
// the exception goes on to the caller. "first" is set anew in each round for this reason, and the
// lower length stays in the context for later queries.
Json GraphqlNodeList::fetch() {
    for (;;) {
        query_variables_["first"] = context_.graphql_page_length;
        try {
            return edge_extractor_(
                context_.graphql_query(query_hash_, query_variables_, query_referer_));
        } catch (const QueryReturnedBadRequestException&) {
            int shorter = context_.graphql_page_length / 2;
            if (shorter < 12)
                throw;
            context_.graphql_page_length = shorter;
            context_.error(
                "HTTP Error 400 (Bad Request) on GraphQL Query. Retrying with shorter page length.",
                false);
        }
    }
}

// Returns one node per call and nullopt after the last page; calling again then gives nullopt once
// more without a request.
std::optional<Json> GraphqlNodeList::next() {
    if (!data_) {
        data_ = fetch();
        index_ = 0;
    }
    // A loop is needed because a fetched page may have no edges and still announce a next one.
    for (;;) {
        const Json& edges = data_->at("edges");
        if (index_ < edges.size())
            return edges[index_++]["node"];
        const Json& page_info = data_->at("page_info");
        // Only a real true goes on; a missing or null has_next_page ends the list.
        if (!(page_info.contains("has_next_page") && page_info["has_next_page"] == true))
            return std::nullopt;
        // The cursor is copied out before data_ is replaced, since page_info refers into data_.
        query_variables_["after"] = page_info["end_cursor"];
        data_ = fetch();
        index_ = 0;
    }
}

}  // namespace fotowellpro
