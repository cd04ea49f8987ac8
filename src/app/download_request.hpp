#pragma once

#include <optional>
#include <string>

#include "app/http_json.hpp"

namespace fotowell::app {

// The body of "/api/download"; the job keeps it to run again on resume.
struct DownloadRequest {
    std::optional<std::string> username;
    std::string target;
    std::optional<std::string> target_type;  // accepted, never used: the kind is classified
    bool download_pictures = true;
    bool download_videos = true;
    bool download_pictures_txt = true;
    bool download_videos_txt = true;
    bool download_video_thumbnails = true;
    bool download_geotags = false;
    bool download_comments = false;
    bool save_metadata = false;
    bool only_profile_pic = false;
    std::string dirname_pattern = "{target}";
    std::optional<std::string> download_dir;
    bool post_subfolders = false;

    static DownloadRequest from_body(const JsonBody& body);
    // The fields as a body that from_body reads back to the same request.
    Json to_json() const;
};

}  // namespace fotowell::app
