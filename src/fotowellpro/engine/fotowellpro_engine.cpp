/*
 * Splits the given settings in two: the resolved download settings stay in the engine, while the
 * connection settings go into the context it owns. The prefetcher is made only when
 * media_prefetcher() is first called, and the claim methods look into it without making one.
 * anonymous_copy() puts both halves together again to build a second engine and takes over the
 * errors that engine stored. close() ends the prefetcher before the context it works with, and
 * FotowellProScope calls it when a scope ends.
 */
#include "fotowellpro/engine/fotowellpro_engine.hpp"

#include <utility>

#include "fotowellpro/engine/media_lookahead.hpp"
#include "fotowellpro/exceptions.hpp"

namespace fotowellpro {

namespace {

// The reference is not const because the rate controller is moved out: settings holds none
// afterwards. The other fields are copied and stay usable.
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
    // The overrides come from a callable that is run here, once for each engine built; without one
    // the options keep their default.
    if (settings.doc_id_overrides)
        options.doc_id_overrides = settings.doc_id_overrides();
    return options;
}

}  // namespace

// Members are initialized in the order the class declares them. settings_ must be first, since the
// name check at the end reads its patterns, and the settings are resolved before context_options()
// moves the rate controller out.
FotowellPro::FotowellPro(FotowellProSettings settings)
    : settings_(resolve_settings(settings)),
      sleeper_(settings.sleeper),
      transport_(settings.transport),
      context_(std::make_unique<FotowellProContext>(context_options(settings))),
      names_need_only_post_record_(fotowellpro::names_need_only_post_record(
          settings_.dirname_pattern, settings_.filename_pattern)) {}

void FotowellPro::close() {
    if (closed_)
        return;
    // Set before the work, so that after a close that throws, a second call returns at once
    // instead of closing again.
    closed_ = true;
    // A transfer fetched ahead must not outlive the session it came from.
    media_prefetcher_.reset();
    context_->close();
}

MediaPrefetcher& FotowellPro::media_prefetcher() {
    if (!media_prefetcher_)
        media_prefetcher_ = std::make_unique<MediaPrefetcher>(
            *context_, settings_.parallel_downloads, settings_.sanitize_paths,
            settings_.parallel_wait_threshold);
    return *media_prefetcher_;
}

std::optional<HttpResponse> FotowellPro::claim_prefetched(const std::string& url) {
    // Having no prefetcher counts as nothing fetched ahead, so a claim never starts the thread.
    return media_prefetcher_ ? media_prefetcher_->claim(url) : std::nullopt;
}

std::optional<SpooledMedia> FotowellPro::claim_spooled(const std::string& url,
                                                       const std::string& base) {
    return media_prefetcher_ ? media_prefetcher_->claim_spooled(url, base) : std::nullopt;
}

void FotowellPro::anonymous_copy(const std::function<void(FotowellPro& copy)>& block) {
    // The copy takes neither the title pattern, the post sub-folders, the
    // caption-file switches nor the rate controller: those stay at defaults.
    FotowellProSettings settings;
    // Connection values are read from the context, where the constructor put them; settings_
    // supplies the download side.
    settings.sleep = context_->sleep;
    settings.quiet = context_->quiet;
    settings.user_agent = context_->user_agent;
    settings.dirname_pattern = settings_.dirname_pattern;
    settings.filename_pattern = settings_.filename_pattern;
    settings.download_pictures = settings_.download_pictures;
    settings.download_videos = settings_.download_videos;
    settings.download_video_thumbnails = settings_.download_video_thumbnails;
    settings.download_geotags = settings_.download_geotags;
    settings.download_comments = settings_.download_comments;
    settings.save_metadata = settings_.save_metadata;
    settings.compress_json = settings_.compress_json;
    settings.post_metadata_txt_pattern = settings_.post_metadata_txt_pattern;
    settings.storyitem_metadata_txt_pattern = settings_.storyitem_metadata_txt_pattern;
    settings.max_connection_attempts = context_->max_connection_attempts;
    settings.request_timeout = context_->request_timeout;
    settings.resume_prefix = settings_.resume_prefix;
    settings.check_resume_bbd = settings_.check_resume_bbd;
    settings.slide = settings_.slide;
    settings.fatal_status_codes = context_->fatal_status_codes;
    settings.iphone_support = context_->iphone_support;
    settings.sanitize_paths = settings_.sanitize_paths;
    settings.parallel_downloads = settings_.parallel_downloads;
    settings.parallel_wait_threshold = settings_.parallel_wait_threshold;
    settings.sleeper = sleeper_;
    // Both engines send through the same transport object, but the copy gets a context of its own.
    settings.transport = transport_;

    FotowellPro copy(std::move(settings));
    block(copy);
    std::vector<std::string>& copied_errors = copy.context().error_log;
    // The errors go after this engine's own. Clearing the copy's log before close() keeps them
    // from being reported there and again here.
    context_->error_log.insert(context_->error_log.end(), copied_errors.begin(),
                               copied_errors.end());
    copied_errors.clear();
    copy.close();
}

FotowellProScope::~FotowellProScope() {
    try {
        // Does nothing when close() was already called by hand.
        engine_.close();
    } catch (...) {
        // Closing runs while the scope unwinds; a failing report must not end
        // the process.
    }
}

}  // namespace fotowellpro
