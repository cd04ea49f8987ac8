#pragma once

// The outside service as a download job sees it: the hashtag "cats" and the
// profile "ann", each with a picture, a video and a carousel of two, served by
// a loopback fake. The profile's posts come in two pages, so an interrupted
// walk has a place to continue from.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/fake_service.hpp"
#include "support/scoped_env.hpp"
#include "text_files.hpp"

namespace fotowell::testing {

inline constexpr const char* TAG_INFO_PATH = "/api/v1/tags/web_info/";
inline constexpr const char* TAG_POSTS_QUERY = "9b498c08113f1e09617a1703c22b2f32";
inline constexpr const char* PROFILE_SEARCH_DOC = "26347858941511777";
// The profile record's document, and what the built-in remote configuration
// replaces it with.
inline const std::set<std::string> PROFILE_RECORD_DOCS = {"25980296051578533", "27937681195819736"};
inline constexpr const char* PROFILE_TIMELINE_DOC = "7950326061742207";

class FakeInstagram {
  public:
    using Json = nlohmann::ordered_json;

    // Media files: path on the media host and body.
    static inline const std::map<std::string, std::string> MEDIA = {
        {"/pic.jpg", "picture bytes"}, {"/clip.mp4", "video bytes"}, {"/thumb.jpg", "thumb bytes"},
        {"/one.jpg", "first slide"},   {"/two.jpg", "second slide"}, {"/ann.jpg", "ann's face"},
        {"/tag.jpg", "tag picture"},
    };

    FakeInstagram() {
        service.on("GET", TAG_INFO_PATH,
                   Answer::json(R"({"graphql": {"hashtag": {"name": "cats", "id": "9",
            "media_count": 3, "profile_pic_url": ")" +
                                media_url("/tag.jpg") + R"("}}, "status": "ok"})"));
        // Hash queries come as GET, document queries as a POSTed form.
        for (const char* method : {"GET", "POST"})
            service.on(method, "/graphql/query",
                       [](const RecordedRequest& request) { return answer_graphql(request); });
        for (const auto& [path, body] : MEDIA)
            serve_media(path, media_answer(path));
    }

    // The file's body with the type the engine takes its extension from.
    static Answer media_answer(const std::string& path) {
        return Answer::text(MEDIA.at(path), 200,
                            path.ends_with(".mp4") ? "video/mp4" : "image/jpeg");
    }

    // Replaces the answer for one media file, e.g. with a slow one.
    void serve_media(const std::string& path, Answer answer) {
        if (path == "/ann.jpg")
            answer.header("Last-Modified", "Fri, 01 Jan 2021 00:00:00 GMT");
        service.on("GET", path, [answer](const RecordedRequest&) { return answer; });
    }

    static std::string media_url(const std::string& path) {
        return std::string("https://") + MEDIA_HOST + path;
    }

    // Newest first, one second apart: a picture, a video, a carousel of two.
    static std::vector<Json> post_edges() {
        const Json owner{{"id", "5"}, {"username", "ann"}};
        auto post = [&](const char* type, const char* id, const char* shortcode, int second,
                        const std::string& display) {
            return Json{{"__typename", type},
                        {"id", id},
                        {"shortcode", shortcode},
                        {"taken_at_timestamp", 1609459200 + second},
                        {"is_video", false},
                        {"display_url", media_url(display)},
                        {"owner", owner},
                        {"edge_media_to_caption", {{"edges", Json::array()}}},
                        {"edge_media_to_comment", {{"count", 0}}},
                        {"edge_liked_by", {{"count", 0}}}};
        };
        Json picture = post("GraphImage", "3", "Pic", 2, "/pic.jpg");
        Json video = post("GraphVideo", "2", "Vid", 1, "/thumb.jpg");
        video["is_video"] = true;
        video["video_url"] = media_url("/clip.mp4");
        Json carousel = post("GraphSidecar", "1", "Car", 0, "/one.jpg");
        auto slide = [](const std::string& path) {
            return Json{{"node",
                         {{"__typename", "GraphImage"},
                          {"is_video", false},
                          {"display_url", media_url(path)}}}};
        };
        carousel["edge_sidecar_to_children"] = {{"edges", {slide("/one.jpg"), slide("/two.jpg")}}};
        return {Json{{"node", picture}}, Json{{"node", video}}, Json{{"node", carousel}}};
    }

    // The hashtag's posts in one page, the profile's in two: picture and
    // video first, then the carousel after the cursor "c1".
    static Json page(const std::optional<std::string>& after, bool whole) {
        const std::vector<Json> edges = post_edges();
        if (whole)
            return Json{{"count", 3},
                        {"edges", edges},
                        {"page_info", {{"has_next_page", false}, {"end_cursor", nullptr}}}};
        if (after == "c1")
            return Json{{"count", 3},
                        {"edges", {edges[2]}},
                        {"page_info", {{"has_next_page", false}, {"end_cursor", nullptr}}}};
        return Json{{"count", 3},
                    {"edges", {edges[0], edges[1]}},
                    {"page_info", {{"has_next_page", true}, {"end_cursor", "c1"}}}};
    }

    static Answer answer_graphql(const RecordedRequest& request) {
        auto value = [&request](const std::string& name) {
            auto found = request.param(name);
            return found ? found : request.field(name);
        };
        const std::string doc = value("doc_id").value_or("");
        Json variables = Json::object();
        if (auto text = value("variables"))
            variables = Json::parse(*text, nullptr, false);
        if (request.param("query_hash") == TAG_POSTS_QUERY) {
            Json data{{"hashtag", {{"edge_hashtag_to_media", page(std::nullopt, true)}}}};
            return Answer::json(Json{{"data", data}, {"status", "ok"}}.dump());
        }
        if (doc == PROFILE_SEARCH_DOC) {
            Json user{{"username", "ann"}, {"pk", "5"}, {"id", "5"}};
            Json data{{"xdt_api__v1__fbsearch__non_profiled_serp", {{"users", {user}}}}};
            return Answer::json(Json{{"data", data}, {"status", "ok"}}.dump());
        }
        if (PROFILE_RECORD_DOCS.count(doc)) {
            Json user{{"username", "ann"},
                      {"id", "5"},
                      {"full_name", "Ann"},
                      {"is_private", false},
                      {"edge_followed_by", {{"count", 42}}},
                      {"edge_follow", {{"count", 7}}},
                      {"profile_pic_url_hd", media_url("/ann.jpg")},
                      {"edge_owner_to_timeline_media", page(std::nullopt, false)}};
            return Answer::json(Json{{"data", {{"user", user}}}, {"status", "ok"}}.dump());
        }
        if (doc == PROFILE_TIMELINE_DOC) {
            std::optional<std::string> after;
            if (variables.is_object() && variables.contains("after") &&
                variables["after"].is_string())
                after = variables["after"].get<std::string>();
            Json data{{"user", {{"edge_owner_to_timeline_media", page(after, false)}}}};
            return Answer::json(Json{{"data", data}, {"status", "ok"}}.dump());
        }
        return Answer::text("not scripted", 404);
    }

    // Files each post leaves below the target folder, with their bodies.
    static std::map<std::string, std::string> expected_files() {
        return {{"2021-01-01_00-00-02_UTC.jpg", "picture bytes"},
                {"2021-01-01_00-00-01_UTC.mp4", "video bytes"},
                {"2021-01-01_00-00-01_UTC.jpg", "thumb bytes"},
                {"2021-01-01_00-00-00_UTC_1.jpg", "first slide"},
                {"2021-01-01_00-00-00_UTC_2.jpg", "second slide"}};
    }

    // Requests per media file of the posts (title pictures left out).
    std::map<std::string, std::size_t> post_media_requests() const {
        std::map<std::string, std::size_t> counts;
        for (const auto& [path, body] : MEDIA)
            if (path != "/ann.jpg" && path != "/tag.jpg")
                counts[path] = service.requests_to(path).size();
        return counts;
    }

    std::size_t media_requests() const {
        std::size_t count = 0;
        for (const auto& [path, requests] : post_media_requests())
            count += requests;
        return count;
    }

    // What post_media_requests() shows after every file was fetched once.
    static std::map<std::string, std::size_t> each_post_file_once() {
        return {
            {"/clip.mp4", 1}, {"/one.jpg", 1}, {"/pic.jpg", 1}, {"/thumb.jpg", 1}, {"/two.jpg", 1}};
    }

    FakeService service;
    FakeHostMap hosts{service};
};

// Names of the regular files directly in dir.
inline std::set<std::string> files_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    if (std::filesystem::exists(dir))
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.is_regular_file())
                names.insert(entry.path().filename().string());
    return names;
}

// Every post's files in dir, each once with its body, and nothing else: no
// leftover resume file and no half-written temporary.
inline void expect_exactly_the_posts(const std::filesystem::path& dir) {
    std::set<std::string> expected;
    for (const auto& [name, body] : FakeInstagram::expected_files()) {
        SCOPED_TRACE(name);
        expected.insert(name);
        ASSERT_TRUE(std::filesystem::exists(dir / name));
        EXPECT_EQ(read_text(dir / name), body);
    }
    EXPECT_EQ(files_in(dir), expected);
}

}  // namespace fotowell::testing
