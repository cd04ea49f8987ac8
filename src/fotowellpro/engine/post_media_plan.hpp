#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fotowellpro/format/download_target.hpp"
#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "fotowellpro/structures/post.hpp"
#include "fotowellpro/structures/post_records.hpp"

// Which media files a post download saves, from which address and under which
// name. download_post and the look-ahead that fetches files early both take
// their files from here, so that what is fetched ahead is what gets saved.

namespace fotowellpro {

enum class MediaKind { picture, thumbnail, video };

struct PlannedFile {
    MediaKind kind = MediaKind::picture;
    std::string url;
    // What download_pic is given: the path without slide suffix and extension.
    std::string base;
    std::optional<std::string> suffix;
    // The name download_pic writes, unless the answer's type names another.
    std::string name;
    // The name download_post tests before asking for a single post's file.
    std::optional<std::string> tested;

    bool operator==(const PlannedFile&) const = default;
};

// Whether the settings want this kind of a picture or video post's media.
bool post_wants(const FotowellPro& engine, const Post& post, MediaKind kind);

// One file of a picture or video post. base is the post's path, "{filename}"
// taken from the post's own address (a video is named after its thumbnail).
PlannedFile planned_post_file(const FotowellPro& engine, MediaKind kind, const std::string& base,
                              std::string url);

// The files of one carousel slide, number counting from 1, in download order.
std::vector<PlannedFile> planned_slide_files(const FotowellPro& engine,
                                             const std::string& template_path,
                                             const PostSidecarNode& node, std::int64_t number);

// The number of the first slide of the slide range, counting from 1.
std::int64_t first_slide_number(const FotowellPro& engine, std::int64_t slide_count);

// Whether reading the post's media addresses and names takes no request:
// every address and the fields names are built from are in its record, and
// the mobile API's better address is not wanted.
bool addresses_in_record(const Post& post);

// Every media file download_post saves of post, in order, when its record
// tells them all without a request: the name patterns use only the post's own
// fields, every address is in the record and the mobile API's better address
// is not wanted. Absent otherwise.
std::optional<std::vector<PlannedFile>> planned_files_from_record(FotowellPro& engine,
                                                                  const Post& post,
                                                                  const DownloadTarget& target);

}  // namespace fotowellpro
