#pragma once

// What a download engine is built from, and the settings derived from it.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fotowellpro/client/context.hpp"

namespace fotowellpro {

// Every setting of the engine with its default. An absent pattern takes the
// engine's default for it (see FotowellPro).
struct FotowellProSettings {
    bool sleep = true;
    bool quiet = false;
    std::optional<std::string> user_agent;
    std::optional<std::string> dirname_pattern;
    std::optional<std::string> filename_pattern;
    bool download_pictures = true;
    bool download_videos = true;
    bool download_video_thumbnails = true;
    bool download_geotags = false;
    bool download_comments = false;
    bool save_metadata = true;
    bool compress_json = true;
    std::optional<std::string> post_metadata_txt_pattern;
    std::optional<std::string> storyitem_metadata_txt_pattern;
    int max_connection_attempts = 3;
    double request_timeout = 300.0;
    RateControllerFactory rate_controller;
    // Absent switches resume files off.
    std::optional<std::string> resume_prefix = "iterator";
    bool check_resume_bbd = true;
    std::optional<std::string> slide;
    std::optional<std::vector<int>> fatal_status_codes;
    bool iphone_support = true;
    std::optional<std::string> title_pattern;
    bool sanitize_paths = false;
    bool post_subfolders = false;
    bool download_pictures_txt = true;
    bool download_videos_txt = true;
    // Media transfers of a post walk in flight at once, 1 to 16; 1 fetches
    // only the next file ahead.
    int parallel_downloads = 4;
    // A walk fetches one file ahead, as with 1, until waiting for media has
    // cost it this long in all and half its time; then it goes
    // parallel. Against a fast server, more transfers only cost processor
    // time the walk needs. Zero: parallel from the first file.
    std::chrono::milliseconds parallel_wait_threshold{10};

    // Seams for tests, handed to the client context: the blocking pause and
    // the transport of every session.
    std::function<void(double seconds)> sleeper;
    std::shared_ptr<HttpTransport> transport;

    // The document-id overrides, asked for once as the engine is built: a
    // source that changes meanwhile (a refreshed remote configuration) leaves
    // a running engine's queries as they were. Absent: none.
    std::function<DocIdOverrides()> doc_id_overrides;
};

// The download settings an engine works with: FotowellProSettings with every
// absent pattern given its default and the title pattern and slide range
// derived. The connection settings stay with the client context.
struct ResolvedSettings {
    std::string dirname_pattern;
    std::string filename_pattern;
    bool download_pictures;
    bool download_videos;
    bool download_video_thumbnails;
    bool download_geotags;
    bool download_comments;
    bool save_metadata;
    bool compress_json;
    // Empty: no caption file.
    std::string post_metadata_txt_pattern;
    std::string storyitem_metadata_txt_pattern;
    std::optional<std::string> resume_prefix;
    bool check_resume_bbd;
    std::optional<std::string> slide;
    bool sanitize_paths;
    bool post_subfolders;
    bool download_pictures_txt;
    bool download_videos_txt;
    std::string title_pattern;
    int slide_start;
    int slide_end;
    int parallel_downloads;
    std::chrono::milliseconds parallel_wait_threshold;
};

// Throws InvalidArgumentException for a bad slide and PatternError for a
// malformed directory pattern when the title pattern is derived from it.
ResolvedSettings resolve_settings(const FotowellProSettings& settings);

// Zero-based item indexes of a multi-item post; -1 is the last item.
struct SlideRange {
    int start = 0;
    int end = -1;
};

// Reads the slide setting: "3", "last", "2-4", "2-last"; absent or empty
// selects every item. Throws InvalidArgumentException for anything else.
SlideRange parse_slide(const std::optional<std::string>& slide);

// A given title pattern unchanged (also when empty); otherwise one that names
// the target only when the directory pattern does not already. Throws
// PatternError for a malformed directory pattern in that case.
std::string derive_title_pattern(const std::optional<std::string>& title_pattern,
                                 const std::string& dirname_pattern);

}  // namespace fotowellpro
