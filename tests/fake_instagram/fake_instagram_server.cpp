/*
 * Serves the fake's pages, JSON answers and media files from one HTTP server on a thread of its
 * own. The constructor builds both feeds, collects the media paths and registers the routes;
 * start() then binds and listens, and stop() ends the thread. Handlers read the feeds and pick an
 * answer by path, query fields and session cookie, leaving most record building to helpers from
 * other headers. Controls that tests may call while the server runs change state under
 * controls_mutex_, which the lookups of failing queries and added media paths also take.
 */
#include "fake_instagram/fake_instagram_server.hpp"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "fake_instagram/fake_collections.hpp"
#include "fake_instagram/fake_login.hpp"
#include "fake_instagram/fake_media.hpp"
#include "fake_instagram/fake_private_profile.hpp"
#include "fake_instagram/fake_queries.hpp"
#include "fake_instagram/fake_stories.hpp"
#include "support/first_connection.hpp"

namespace fotowell::fake_instagram {
namespace {

// The two bases lie 100000000000000000 apart, which keeps the feeds' ids in separate ranges for
// the media lookup that tries one feed after the other. Both fit in a signed 64-bit integer.
constexpr std::int64_t kProfilePostIds = 3100000000000000000;
constexpr std::int64_t kHashtagPostIds = 3200000000000000000;

// Walks the header item by item. For "mid=x; sessionid=abc" the first item is "mid=x"; the second
// starts with a space, which is cut before the comparison. Matching name plus "=" keeps a longer
// cookie name from passing for a shorter one. The first match wins, and no match gives an empty
// string.
std::string cookie_value(const httplib::Request& request, const std::string& name) {
    const std::string header = request.get_header_value("Cookie");
    std::size_t at = 0;
    while (at < header.size()) {
        std::size_t end = header.find(';', at);
        if (end == std::string::npos)
            end = header.size();
        std::string item = header.substr(at, end - at);
        item.erase(0, item.find_first_not_of(' '));
        if (item.starts_with(name + "="))
            return item.substr(name.size() + 1);
        at = end + 1;
    }
    return "";
}

bool has_valid_session(const httplib::Request& request) {
    return cookie_value(request, "sessionid") == FAKE_SESSION_ID;
}

void answer_json(httplib::Response& response, const Json& body, int status = 200) {
    response.status = status;
    response.set_content(body.dump(), "application/json; charset=utf-8");
}

// The cookies the web host hands a visitor; a valid session also learns its
// user id.
void set_visitor_cookies(const httplib::Request& request, httplib::Response& response) {
    // The domain attribute makes a client send these cookies to the subdomains too, so the web
    // host and the mobile-API host both receive them. Each set_header() call adds another
    // Set-Cookie header and does not replace the last.
    const std::string attributes = "; Domain=.instagram.com; Path=/";
    response.set_header("Set-Cookie", "csrftoken=fakecsrftoken0123456789abcdef" + attributes);
    response.set_header("Set-Cookie", "mid=FakeMid0000000000000000000" + attributes);
    response.set_header("Set-Cookie", "ig_did=00000000-0000-4000-8000-00000000fa4e" + attributes);
    if (has_valid_session(request))
        response.set_header("Set-Cookie",
                            "ds_user_id=" + std::to_string(FAKE_USER_ID) + attributes);
}

// Query parameters and, for a POST, the form fields of its body.
httplib::Params query_fields(const httplib::Request& request) {
    // Works on a copy, since the request is const, and adds the body's fields to those of the URL.
    httplib::Params fields = request.params;
    if (request.method == "POST")
        httplib::detail::parse_query_text(request.body, fields);
    return fields;
}

// An absent field and an empty one look the same here, so answer_graphql() asks contains() first
// where the difference matters.
std::string field(const httplib::Params& fields, const std::string& name) {
    auto found = fields.find(name);
    return found == fields.end() ? "" : found->second;
}

// Parsing runs with exceptions off, so a missing, malformed or non-object value becomes an empty
// object and the query code can rely on getting an object.
Json decoded_variables(const httplib::Params& fields) {
    Json variables = Json::parse(field(fields, "variables"), nullptr, false);
    return variables.is_object() ? variables : Json::object();
}

// The media host dates its files; title pictures are named by that date.
std::string http_date(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&time, &utc);
    // Own name tables keep the header in English whatever the locale. As an example, 1700000000
    // gives "Tue, 14 Nov 2023 22:13:20 GMT"; tm_year counts from 1900, hence the addition.
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday],
                  utc.tm_mday, months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                  utc.tm_sec);
    return text;
}

// How the web host turns away a visitor who must sign in first.
void send_to_login(const httplib::Request& request, httplib::Response& response) {
    // Only the path goes into "next"; the query parameters are not carried over.
    response.status = 302;
    response.set_header("Location",
                        "https://www.instagram.com/accounts/login/?next=" + request.path);
}

// Needs a route whose pattern captures the digits as its first group. A number too long for 64
// bits makes stoll throw and becomes -1, which the digits alone can never give, so callers run on
// into their 404 answer.
std::int64_t number_in_path(const httplib::Request& request) {
    try {
        return std::stoll(request.matches[1].str());
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace

// The initializers rely on the order of the members in the class: both feeds are built before
// media_paths_ reads one of them. The routes come last because they need server_ and options_ in
// place.
FakeInstagramServer::FakeInstagramServer(Options options)
    : options_(options),
      profile_feed_(FAKE_USERNAME, kProfilePostIds, options.posts),
      hashtag_feed_(FAKE_HASHTAG, kHashtagPostIds, options.posts),
      media_paths_(profile_feed_.media_paths()),
      server_(std::make_unique<httplib::Server>()) {
    media_paths_.merge(hashtag_feed_.media_paths());
    media_paths_.merge(story_media_paths());
    media_paths_.insert({profile_pic_path(), profile_pic_hd_path(), hashtag_pic_path(),
                         private_profile_pic_path(), private_profile_pic_hd_path()});
    register_routes();
}

FakeInstagramServer::~FakeInstagramServer() {
    // Destroying a thread that is still joinable would end the program, so the server is stopped
    // here when the owner has not done it.
    stop();
}

int FakeInstagramServer::start(int port) {
    if (thread_.joinable())
        throw std::logic_error("the fake service is running already");
    // Binding happens on the caller's thread, so the port is known and a failure can be thrown
    // before any thread starts. Both branches report failure as a negative port.
    port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                      : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ < 0)
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop before the server runs would be lost, and the listening thread
    // would never end.
    for (int waited = 0; !server_->is_running() && waited < 5000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    fotowell::testing::make_first_connection(port_);
    return port_;
}

void FakeInstagramServer::stop() {
    // Makes a second call, or a call without a start, do nothing; the destructor relies on this
    // after an explicit stop().
    if (!thread_.joinable())
        return;
    // Release comes before the join, which waits for running handlers; a stalled request could
    // otherwise hold it up for as long as stall_ms. There is no plan when no faults were asked
    // for.
    if (faults_)
        faults_->release();
    server_->stop();
    thread_.join();
}

std::string FakeInstagramServer::origin() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

// Joins one host=origin pair for each host with ";" between them and none at the ends. It is
// useful only after start(), since port_ is -1 until then.
std::string FakeInstagramServer::host_map() const {
    std::string map;
    for (const char* host : {"www.instagram.com", "i.instagram.com", FAKE_MEDIA_HOST})
        map += (map.empty() ? "" : ";") + std::string(host) + "=" + origin();
    return map;
}

// Runs once, from the constructor, before the server listens. Many handlers capture this, so they
// hold only as long as the object stays where it is; copying is deleted in the class.
void FakeInstagramServer::register_routes() {
    httplib::Server& server = *server_;
    // Headers and body go out in two writes; without this a reused connection
    // waits for the client's delayed acknowledgement on every answer.
    server.set_tcp_nodelay(true);
    fotowell::testing::answer_first_connection_inline(server);
    // A limit of one request makes the server close each connection after its answer.
    if (!options_.keep_alive)
        server.set_keep_alive_max_count(1);
    if (!options_.faults.empty()) {
        faults_ = std::make_unique<FaultPlan>(options_.faults,
                                              std::chrono::milliseconds(options_.stall_ms));
        faults_->install(server);
    }
    server.Get("/", [](const httplib::Request& request, httplib::Response& response) {
        set_visitor_cookies(request, response);
        response.set_content("<!DOCTYPE html><title>fake</title>", "text/html; charset=utf-8");
    });
    // Answers a plain GET of the login address with the visitor cookies, so a client can fetch its
    // csrftoken here before it logs in.
    server.Get("/api/v1/web/accounts/login/ajax/",
               [](const httplib::Request& request, httplib::Response& response) {
                   set_visitor_cookies(request, response);
                   answer_json(response, Json{{"status", "ok"}});
               });
    register_login_routes(server, options_.two_factor);
    // One handler serves both methods; query_fields() evens out where GET and POST carry their
    // fields.
    auto graphql = [this](const httplib::Request& request, httplib::Response& response) {
        answer_graphql(request, response);
    };
    server.Get("/graphql/query", graphql);
    server.Post("/graphql/query", graphql);
    // Reached only for names the profile search did not find: none of them
    // exists here either.
    server.Get("/web/search/topsearch/", [](const httplib::Request&, httplib::Response& response) {
        answer_json(response, Json{{"users", Json::array()},
                                   {"hashtags", Json::array()},
                                   {"places", Json::array()},
                                   {"status", "ok"}});
    });
    server.Get("/api/v1/tags/web_info/", [this](const httplib::Request& request,
                                                httplib::Response& response) {
        if (request.get_param_value("tag_name") != FAKE_HASHTAG) {
            answer_json(response, Json{{"status", "fail"}, {"message", "not found"}}, 404);
            return;
        }
        // Without max_id this is an empty string, which stands for the first page.
        const std::string cursor = request.get_param_value("max_id");
        answer_json(response,
                    Json{{"graphql", Json{{"hashtag", fake_hashtag_record(hashtag_feed_, cursor)}}},
                         {"status", "ok"}});
    });
    server.Get(R"(/api/v1/users/(\d+)/info/)", [this](const httplib::Request& request,
                                                      httplib::Response& response) {
        // The private profile has a record of its own, so its id is answered before the check that
        // turns every id but FAKE_USER_ID into a 404.
        if (number_in_path(request) == FAKE_PRIVATE_USER_ID) {
            answer_json(response,
                        Json{{"user", fake_private_user_iphone_record()}, {"status", "ok"}});
            return;
        }
        if (number_in_path(request) != FAKE_USER_ID) {
            answer_json(response, Json{{"status", "fail"}, {"message", "not found"}}, 404);
            return;
        }
        answer_json(response,
                    Json{{"user", fake_user_iphone_record(profile_feed_)}, {"status", "ok"}});
    });
    server.Get(R"(/api/v1/media/(\d+)/info/)", [this](const httplib::Request& request,
                                                      httplib::Response& response) {
        const std::int64_t id = number_in_path(request);
        // Goes through pointers so that the feeds are not copied. An id of -1 or an unknown one
        // matches no post in either feed and ends in the 404 below.
        for (const FakeFeed* feed : {&profile_feed_, &hashtag_feed_}) {
            if (auto post = feed->find_by_id(id)) {
                answer_json(response, Json{{"items", Json::array({feed->iphone_media(*post)})},
                                           {"num_results", 1},
                                           {"status", "ok"}});
                return;
            }
        }
        answer_json(response, Json{{"status", "fail"}, {"message", "Media not found"}}, 404);
    });
    server.Get("/api/v1/feed/reels_media/", [](const httplib::Request& request,
                                               httplib::Response& response) {
        // This API route refuses with a 401 and a JSON body, unlike the web page routes, which
        // redirect to the login page.
        if (!has_valid_session(request)) {
            answer_json(response, Json{{"message", "login_required"}, {"status", "fail"}}, 401);
            return;
        }
        const std::string reel_id = request.get_param_value("reel_ids");
        Json reels = Json::object();
        // An unknown reel id is no error: the answer is still 200, with an empty "reels" object.
        if (auto reel = fake_iphone_reel(reel_id))
            reels[reel_id] = *reel;
        answer_json(response, Json{{"reels", std::move(reels)}, {"status", "ok"}});
    });
    server.Get(R"(/explore/locations/(\d+)/)", [this](const httplib::Request& request,
                                                      httplib::Response& response) {
        // The session is checked before the location id, so an anonymous visitor gets the redirect
        // even for a location that does not exist.
        if (!has_valid_session(request)) {
            send_to_login(request, response);
            return;
        }
        if (number_in_path(request) != FAKE_LOCATION_ID) {
            answer_json(response, Json{{"status", "fail"}, {"message", "not found"}}, 404);
            return;
        }
        answer_json(response, fake_location_page(hashtag_feed_, request.get_param_value("max_id")));
    });
    // Takes every path below /fake/; answer_media() decides whether it is a known one.
    server.Get(R"(/fake/.+)", [this](const httplib::Request& request, httplib::Response& response) {
        answer_media(request, response);
    });
    // Runs for each answered request and goes by the status alone, so 404 answers given on purpose
    // are reported too. Of the parameters it tells only that there were some.
    server.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
        if (options_.report_unanswered && response.status == 404)
            std::cerr << "fake-instagram: 404 for " << request.method << " " << request.path
                      << (request.params.empty() ? "" : " (with parameters)") << std::endl;
    });
}

void FakeInstagramServer::answer_graphql(const httplib::Request& request,
                                         httplib::Response& response) const {
    const FakeFeeds feeds{profile_feed_, hashtag_feed_};
    const httplib::Params fields = query_fields(request);
    const Json variables = decoded_variables(fields);
    std::optional<Json> answer;
    // The order decides: doc_id wins over query_hash, a query set to fail answers 500 even to an
    // anonymous visitor, and the session check comes before the lookup. The failing and the login
    // cases return at once; the others leave their result in answer.
    if (fields.contains("doc_id"))
        answer = answer_doc_id_query(feeds, field(fields, "doc_id"), variables);
    else if (fields.contains("query_hash") && query_fails(field(fields, "query_hash")))
        return answer_json(response, Json{{"status", "fail"}, {"message", "server error"}}, 500);
    else if (fields.contains("query_hash") && query_needs_session(field(fields, "query_hash")) &&
             !has_valid_session(request))
        return send_to_login(request, response);
    else if (fields.contains("query_hash"))
        answer = answer_query_hash(feeds, field(fields, "query_hash"), variables,
                                   has_valid_session(request));
    // Still empty when the request had neither field or the lookup knew no such query.
    if (!answer) {
        answer_json(response, Json{{"status", "fail"}, {"message", "unknown query"}}, 404);
        return;
    }
    answer_json(response, *answer);
}

void FakeInstagramServer::answer_media(const httplib::Request& request,
                                       httplib::Response& response) {
    // Unknown paths leave before the counter, so media_requests() counts only requests for media
    // that exists.
    if (!serves_media(request.path)) {
        response.status = 404;
        response.set_content("no such media", "text/plain");
        return;
    }
    ++media_requests_;
    // Sleeps on the thread that handles this request, so requests handled by other threads go on
    // meanwhile.
    if (options_.delay_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(options_.delay_ms));
    // Every file gets the same date, that of FIRST_POST_TIME, whichever post it belongs to.
    response.set_header("Last-Modified", http_date(FIRST_POST_TIME));
    // The body is made from the path, so a test can tell from a saved file which address it came
    // from. Anything not ending in ".mp4" is sent as a JPEG.
    if (request.path.ends_with(".mp4"))
        response.set_content(tiny_mp4(request.path), "video/mp4");
    else
        response.set_content(tiny_jpeg(request.path), "image/jpeg");
}

// Leaves media_paths_ as it was, because media_paths() hands out a reference to it without a lock.
// The flag sends serves_media() to the feed for the new paths instead.
void FakeInstagramServer::add_profile_posts(int count) {
    std::lock_guard<std::mutex> hold(controls_mutex_);
    profile_feed_.add_posts(count);
    posts_added_ = true;
}

// Adding the same hash twice changes nothing, and there is no call to take one back.
void FakeInstagramServer::fail_query(const std::string& query_hash) {
    std::lock_guard<std::mutex> hold(controls_mutex_);
    failing_queries_.insert(query_hash);
}

bool FakeInstagramServer::query_fails(const std::string& query_hash) const {
    // Called from the const answer_graphql() on a server thread while a test may be adding a hash,
    // which is why the mutex is mutable.
    std::lock_guard<std::mutex> hold(controls_mutex_);
    return failing_queries_.contains(query_hash);
}

// The paths fixed at the start, and those of posts added since.
bool FakeInstagramServer::serves_media(const std::string& path) const {
    // This set does not change after the constructor, so it is read before taking the lock.
    if (media_paths_.contains(path))
        return true;
    std::lock_guard<std::mutex> hold(controls_mutex_);
    // The flag is tested first, so the feed is asked for its whole set of paths only once posts
    // were added.
    return posts_added_ && profile_feed_.media_paths().contains(path);
}

}  // namespace fotowell::fake_instagram
