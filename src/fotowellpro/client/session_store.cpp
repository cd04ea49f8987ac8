/*
 * Turns the cookies of a context's session into a mapping or a file and builds a new session from
 * them again. The file functions only add encoding and decoding around save_session and
 * load_session. test_login then asks the service which user the current session belongs to.
 */
#include "fotowellpro/client/session_store.hpp"

#include <iterator>

#include "fotowellpro/client/json_entries.hpp"
#include "fotowellpro/exceptions.hpp"

namespace fotowellpro {

namespace {

constexpr const char* kTestLoginQueryHash = "d6f4427fbe92d846298cf93df0b937d3";

}  // namespace

CookieMapping save_session(FotowellProContext& context) {
    return context.session().cookies.to_mapping();
}

void update_cookies(FotowellProContext& context, const CookieMapping& cookies) {
    for (const auto& [name, value] : cookies)
        context.session().cookies.set(name, value);
}

void load_session(FotowellProContext& context, const std::optional<std::string>& username,
                  const CookieMapping& cookies) {
    // The session is built aside and installed only at the end, so a mapping without csrftoken
    // throws while the context still has its old session and username.
    auto session = std::make_shared<HttpSession>(context.transport());
    for (const auto& [name, value] : cookies)
        session->cookies.set(name, value);
    std::optional<std::string> csrf_token = session->cookies.get("csrftoken");
    if (!csrf_token)
        throw MissingEntryError("csrftoken");
    session->headers.update(context._default_http_header());
    session->headers.set("X-CSRFToken", *csrf_token);
    session->timeout = context.request_timeout;
    context.set_session(std::move(session));
    context.username = username;
}

void save_session_to_file(FotowellProContext& context, std::ostream& file) {
    file << encode_session_file(save_session(context));
}

void load_session_from_file(FotowellProContext& context, const std::optional<std::string>& username,
                            std::istream& file) {
    // Stream buffer iterators read the bytes as they are, whereas formatted reading would skip
    // whitespace.
    std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    load_session(context, username, decode_session_file(bytes));
}

std::optional<std::string> test_login(FotowellProContext& context) {
    Json answer;
    try {
        answer = context.graphql_query(kTestLoginQueryHash, Json::object());
    } catch (const AbortDownloadException& failure) {
        context.error(std::string("Error when checking if logged in: ") + failure.what());
        return std::nullopt;
    } catch (const ConnectionException& failure) {
        context.error(std::string("Error when checking if logged in: ") + failure.what());
        return std::nullopt;
    }
    // These lookups stand outside the try, so an exception from them reaches the caller. An empty
    // result means either a failed query, which has been logged, or a null user, which has not.
    const Json& user = required_entry(required_entry(answer, "data"), "user");
    if (user.is_null())
        return std::nullopt;
    const Json& username = required_entry(user, "username");
    return printable_value(username);
}

}  // namespace fotowellpro
