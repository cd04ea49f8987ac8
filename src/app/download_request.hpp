#pragma once

#include <optional>
#include <string>

#include "app/http_json.hpp"

namespace fotowell::app {

// The body of "/api/download"; the job keeps it to run again on resume. The
// boxes' defaults, labels and engine settings live in download_options.hpp.
struct DownloadRequest {
    DownloadRequest();

    std::optional<std::string> username;
    std::string target;
    std::optional<std::string> target_type;  // accepted, never used: the kind is classified
    bool download_pictures;
    bool download_videos;
    bool download_pictures_txt;
    bool download_videos_txt;
    bool download_video_thumbnails;
    bool download_geotags;
    bool download_comments;
    bool save_metadata;
    bool only_profile_pic;
    bool post_subfolders;
    // What of a profile to download; a hashtag job ignores them.
    bool posts;
    bool stories;
    bool highlights;
    bool tagged;
    bool reels;
    bool igtv;
    bool only_new;
    int parallel_downloads;
    std::string dirname_pattern = "{target}";
    std::optional<std::string> download_dir;

    static DownloadRequest from_body(const JsonBody& body);
    // The fields as a body that from_body reads back to the same request.
    Json to_json() const;
};

}  // namespace fotowell::app
