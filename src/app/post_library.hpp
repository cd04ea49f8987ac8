#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fotowell::app {

// One file of a download folder, as the library groups it.
struct LibraryFile {
    std::string name;    // bare file name
    std::int64_t mtime;  // seconds since the epoch: the post's time, set by the engine
};

// One slide of a post: a picture, a video, or a video with its thumbnail.
struct PostSlide {
    std::optional<std::string> picture;
    std::optional<std::string> video;
};

// The files of one post: those that share a base name.
struct LibraryPost {
    std::string key;  // the base name
    std::int64_t date = 0;
    std::vector<PostSlide> slides;  // in slide order
    std::optional<std::string> caption;
    std::optional<std::string> location;
    std::optional<std::string> comments;
    std::optional<std::string> metadata;

    bool is_carousel() const { return slides.size() > 1; }
    bool has_video() const;
};

// Groups a folder's files by post: pictures, videos with their thumbnails,
// numbered carousel slides, caption (older caption versions are left out),
// location, comments and metadata. Files that belong to no post with media
// or a caption (resume files, id files) make no post. Newest first.
std::vector<LibraryPost> group_posts(const std::vector<LibraryFile>& files);

}  // namespace fotowell::app
