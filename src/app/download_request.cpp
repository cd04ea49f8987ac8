#include "app/download_request.hpp"

namespace fotowell::app {

DownloadRequest DownloadRequest::from_body(const JsonBody& body) {
    DownloadRequest request;
    request.username = body.optional_text("username");
    request.target = body.required_text("target");
    request.target_type = body.optional_text("target_type");
    request.download_pictures = body.boolean("download_pictures", request.download_pictures);
    request.download_videos = body.boolean("download_videos", request.download_videos);
    request.download_pictures_txt =
        body.boolean("download_pictures_txt", request.download_pictures_txt);
    request.download_videos_txt = body.boolean("download_videos_txt", request.download_videos_txt);
    request.download_video_thumbnails =
        body.boolean("download_video_thumbnails", request.download_video_thumbnails);
    request.download_geotags = body.boolean("download_geotags", request.download_geotags);
    request.download_comments = body.boolean("download_comments", request.download_comments);
    request.save_metadata = body.boolean("save_metadata", request.save_metadata);
    request.only_profile_pic = body.boolean("only_profile_pic", request.only_profile_pic);
    request.dirname_pattern = body.text("dirname_pattern", request.dirname_pattern);
    request.download_dir = body.optional_text("download_dir");
    request.post_subfolders = body.boolean("post_subfolders", request.post_subfolders);
    return request;
}

Json DownloadRequest::to_json() const {
    auto optional = [](const std::optional<std::string>& text) {
        return text ? Json(*text) : Json(nullptr);
    };
    return Json{{"username", optional(username)},
                {"target", target},
                {"target_type", optional(target_type)},
                {"download_pictures", download_pictures},
                {"download_videos", download_videos},
                {"download_pictures_txt", download_pictures_txt},
                {"download_videos_txt", download_videos_txt},
                {"download_video_thumbnails", download_video_thumbnails},
                {"download_geotags", download_geotags},
                {"download_comments", download_comments},
                {"save_metadata", save_metadata},
                {"only_profile_pic", only_profile_pic},
                {"dirname_pattern", dirname_pattern},
                {"download_dir", optional(download_dir)},
                {"post_subfolders", post_subfolders}};
}

}  // namespace fotowell::app
