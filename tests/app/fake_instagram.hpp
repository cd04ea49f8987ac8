#pragma once

// The outside service as a download job sees it: a hashtag with a picture, a
// video and a carousel, served by a loopback fake.

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_service.hpp"

namespace fotowell::testing {

inline constexpr const char* TAG_INFO_PATH = "/api/v1/tags/web_info/";
inline constexpr const char* TAG_POSTS_QUERY = "9b498c08113f1e09617a1703c22b2f32";

// Sets an environment variable for its lifetime and puts the earlier value back.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str()))
            previous_ = old;
        ::setenv(name_.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (previous_)
            ::setenv(name_.c_str(), previous_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

class FakeInstagram {
  public:
    // Media files: path on the media host and body.
    static inline const std::map<std::string, std::string> MEDIA = {
        {"/pic.jpg", "picture bytes"}, {"/clip.mp4", "video bytes"}, {"/thumb.jpg", "thumb bytes"},
        {"/one.jpg", "first slide"},   {"/two.jpg", "second slide"},
    };

    FakeInstagram() {
        service.on("GET", TAG_INFO_PATH, Answer::json(R"({"graphql": {"hashtag": {"name": "cats",
            "id": "9", "media_count": 3, "profile_pic_url": "https://scontent.cdninstagram.com/tag.jpg"}},
            "status": "ok"})"));
        service.on("GET", "/graphql/query", [](const RecordedRequest& request) {
            if (request.param("query_hash") != TAG_POSTS_QUERY)
                return Answer::text("not scripted", 404);
            return Answer::json(R"({"data": {"hashtag": {"edge_hashtag_to_media": {"count": 3,
                "edges": )" + posts() +
                                R"(, "page_info": {"has_next_page": false}}}}, "status": "ok"})");
        });
        for (const auto& [path, body] : MEDIA)
            service.on("GET", path, Answer::text(body, 200, "image/jpeg"));
    }

    static std::string media_url(const std::string& path) {
        return std::string("https://") + MEDIA_HOST + path;
    }

    // Newest first, one second apart: a picture, a video, a carousel of two.
    static std::string posts() {
        const std::string owner = R"("owner": {"id": "5", "username": "ann"},
            "edge_media_to_caption": {"edges": []}, "edge_media_to_comment": {"count": 0},
            "edge_liked_by": {"count": 0})";
        return R"([{"node": {"__typename": "GraphImage", "id": "3", "shortcode": "Pic",
            "taken_at_timestamp": 1609459202, "is_video": false, "display_url": ")" +
               media_url("/pic.jpg") + R"(", )" + owner + R"(}},
            {"node": {"__typename": "GraphVideo", "id": "2", "shortcode": "Vid",
            "taken_at_timestamp": 1609459201, "is_video": true, "display_url": ")" +
               media_url("/thumb.jpg") + R"(", "video_url": ")" + media_url("/clip.mp4") +
               R"(", )" + owner + R"(}},
            {"node": {"__typename": "GraphSidecar", "id": "1", "shortcode": "Car",
            "taken_at_timestamp": 1609459200, "is_video": false, "display_url": ")" +
               media_url("/one.jpg") + R"(", "edge_sidecar_to_children": {"edges": [
                {"node": {"__typename": "GraphImage", "is_video": false, "display_url": ")" +
               media_url("/one.jpg") + R"("}},
                {"node": {"__typename": "GraphImage", "is_video": false, "display_url": ")" +
               media_url("/two.jpg") + R"("}}]}, )" + owner + R"(}}])";
    }

    // Files each post leaves below the target folder, with their bodies.
    static std::map<std::string, std::string> expected_files() {
        return {{"2021-01-01_00-00-02_UTC.jpg", "picture bytes"},
                {"2021-01-01_00-00-01_UTC.mp4", "video bytes"},
                {"2021-01-01_00-00-01_UTC.jpg", "thumb bytes"},
                {"2021-01-01_00-00-00_UTC_1.jpg", "first slide"},
                {"2021-01-01_00-00-00_UTC_2.jpg", "second slide"}};
    }

    std::size_t media_requests() const {
        std::size_t count = 0;
        for (const auto& [path, body] : MEDIA)
            count += service.requests_to(path).size();
        return count;
    }

    FakeService service;
    ScopedHostMap hosts{service};
};

}  // namespace fotowell::testing
