#include "fotowellpro/engine/fotowellpro_engine.hpp"

#include <utility>

#include "fotowellpro/engine/media_lookahead.hpp"
#include "fotowellpro/exceptions.hpp"

namespace fotowellpro {

namespace {

std::string pattern_or(const std::optional<std::string>& pattern, const char* fallback) {
    return pattern && !pattern->empty() ? *pattern : fallback;
}

ContextOptions context_options(FotowellProSettings& settings) {
    ContextOptions options;
    options.sleep = settings.sleep;
    options.quiet = settings.quiet;
    options.user_agent = settings.user_agent;
    options.max_connection_attempts = settings.max_connection_attempts;
    options.request_timeout = settings.request_timeout;
    options.rate_controller = std::move(settings.rate_controller);
    options.fatal_status_codes = settings.fatal_status_codes;
    options.iphone_support = settings.iphone_support;
    options.sleeper = settings.sleeper;
    options.transport = settings.transport;
    return options;
}

int checked_parallel_downloads(int count) {
    if (count < 1 || count > 16)
        throw InvalidArgumentException("parallel_downloads must be from 1 to 16.");
    return count;
}

}  // namespace

FotowellPro::FotowellPro(FotowellProSettings settings)
    : dirname_pattern(pattern_or(settings.dirname_pattern, "{target}")),
      filename_pattern(pattern_or(settings.filename_pattern, "{date_utc}_UTC")),
      download_pictures(settings.download_pictures),
      download_videos(settings.download_videos),
      download_video_thumbnails(settings.download_video_thumbnails),
      download_geotags(settings.download_geotags),
      download_comments(settings.download_comments),
      save_metadata(settings.save_metadata),
      compress_json(settings.compress_json),
      post_metadata_txt_pattern(settings.post_metadata_txt_pattern.value_or("{caption}")),
      storyitem_metadata_txt_pattern(settings.storyitem_metadata_txt_pattern.value_or("")),
      resume_prefix(settings.resume_prefix),
      check_resume_bbd(settings.check_resume_bbd),
      slide(settings.slide),
      sanitize_paths(settings.sanitize_paths),
      post_subfolders(settings.post_subfolders),
      download_pictures_txt(settings.download_pictures_txt),
      download_videos_txt(settings.download_videos_txt),
      title_pattern(derive_title_pattern(settings.title_pattern, dirname_pattern)),
      slide_start(parse_slide(slide).start),
      slide_end(parse_slide(slide).end),
      parallel_downloads(checked_parallel_downloads(settings.parallel_downloads)),
      sleeper_(settings.sleeper),
      transport_(settings.transport),
      context_(std::make_unique<FotowellProContext>(context_options(settings))),
      names_need_only_post_record_(
          fotowellpro::names_need_only_post_record(dirname_pattern, filename_pattern)) {}

void FotowellPro::close() {
    if (closed_)
        return;
    closed_ = true;
    // A transfer fetched ahead must not outlive the session it came from.
    media_prefetcher_.reset();
    context_->close();
}

MediaPrefetcher& FotowellPro::media_prefetcher() {
    if (!media_prefetcher_)
        media_prefetcher_ =
            std::make_unique<MediaPrefetcher>(*context_, parallel_downloads, sanitize_paths);
    return *media_prefetcher_;
}

std::optional<HttpResponse> FotowellPro::claim_prefetched(const std::string& url) {
    return media_prefetcher_ ? media_prefetcher_->claim(url) : std::nullopt;
}

std::optional<SpooledMedia> FotowellPro::claim_spooled(const std::string& url,
                                                       const std::string& base) {
    return media_prefetcher_ ? media_prefetcher_->claim_spooled(url, base) : std::nullopt;
}

void FotowellPro::anonymous_copy(const std::function<void(FotowellPro& copy)>& block) {
    FotowellProSettings settings;
    settings.sleep = sleep();
    settings.quiet = quiet();
    settings.user_agent = user_agent();
    settings.dirname_pattern = dirname_pattern;
    settings.filename_pattern = filename_pattern;
    settings.download_pictures = download_pictures;
    settings.download_videos = download_videos;
    settings.download_video_thumbnails = download_video_thumbnails;
    settings.download_geotags = download_geotags;
    settings.download_comments = download_comments;
    settings.save_metadata = save_metadata;
    settings.compress_json = compress_json;
    settings.post_metadata_txt_pattern = post_metadata_txt_pattern;
    settings.storyitem_metadata_txt_pattern = storyitem_metadata_txt_pattern;
    settings.max_connection_attempts = max_connection_attempts();
    settings.request_timeout = request_timeout();
    settings.resume_prefix = resume_prefix;
    settings.check_resume_bbd = check_resume_bbd;
    settings.slide = slide;
    settings.fatal_status_codes = fatal_status_codes();
    settings.iphone_support = iphone_support();
    settings.sanitize_paths = sanitize_paths;
    settings.parallel_downloads = parallel_downloads;
    settings.sleeper = sleeper_;
    settings.transport = transport_;

    FotowellPro copy(std::move(settings));
    block(copy);
    std::vector<std::string>& copied_errors = copy.context().error_log;
    context_->error_log.insert(context_->error_log.end(), copied_errors.begin(),
                               copied_errors.end());
    copied_errors.clear();
    copy.close();
}

FotowellProScope::~FotowellProScope() {
    try {
        engine_.close();
    } catch (...) {
        // Closing runs while the scope unwinds; a failing report must not end
        // the process.
    }
}

}  // namespace fotowellpro
