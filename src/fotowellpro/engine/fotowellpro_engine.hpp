#pragma once

// The download engine: its settings and its client context. The download
// operations build on this object.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fotowellpro/client/context.hpp"
#include "fotowellpro/engine/engine_settings.hpp"
#include "fotowellpro/engine/login_prompter.hpp"
#include "fotowellpro/engine/media_prefetcher.hpp"
#include "fotowellpro/session_file_codec.hpp"

namespace fotowellpro {

// One engine per job, used by one thread at a time (its prefetching thread
// only ever makes media requests of its own). Dropping an engine releases its
// session without the closing report; close() (or a FotowellProScope) gives
// the report.
class FotowellPro {
  public:
    // Throws InvalidArgumentException for a bad slide and PatternError for a
    // malformed directory pattern when the title pattern is derived from it.
    explicit FotowellPro(FotowellProSettings settings = {});
    FotowellPro(const FotowellPro&) = delete;
    FotowellPro& operator=(const FotowellPro&) = delete;

    FotowellProContext& context() { return *context_; }
    const FotowellProContext& context() const { return *context_; }

    // The download settings; the connection settings live in the context.
    const ResolvedSettings& settings() const { return settings_; }

    // Prints the stored errors unless quiet and closes the session; later
    // calls do nothing.
    void close();

    bool has_stored_errors() const { return context_->has_stored_errors(); }

    // Whether the name patterns use only a post's own fields, so that the
    // look-ahead may name a post's files early; decided once, here.
    bool names_need_only_post_record() const { return names_need_only_post_record_; }

    // Fetches media ahead of their download (see media_lookahead.hpp); its
    // thread starts on first use and ends with close().
    MediaPrefetcher& media_prefetcher();
    // The response fetched ahead for url, when one was started and not yet
    // claimed; see MediaPrefetcher::claim.
    std::optional<HttpResponse> claim_prefetched(const std::string& url);
    // The answer spooled ahead for url and base; see MediaPrefetcher::claim_spooled.
    std::optional<SpooledMedia> claim_spooled(const std::string& url, const std::string& base);

    // Runs block with a new engine of the same download settings that is not
    // logged in. When block returns, the copy's stored errors move to this
    // engine's and the copy closes silently; when it throws, the copy is
    // dropped unclosed and the error goes on.
    void anonymous_copy(const std::function<void(FotowellPro& copy)>& block);

    // Sessions: see client/session_store.hpp and session_files.hpp.
    CookieMapping save_session();
    void load_session(const std::optional<std::string>& username, const CookieMapping& cookies);
    // Without a filename: the default session file of the logged-in user.
    void save_session_to_file(const std::optional<std::filesystem::path>& filename = std::nullopt);
    void load_session_from_file(
        const std::string& username,
        const std::optional<std::filesystem::path>& filename = std::nullopt);
    std::optional<std::string> test_login();

    void login(const std::string& username, const std::string& password);
    void two_factor_login(const std::string& code);
    // Asks for the password (and a two-factor code when needed) until the
    // login succeeds; a wrong password or code is reported and asked again.
    // The console is used when no prompter is given. Refuses in quiet mode.
    void interactive_login(const std::string& username, LoginPrompter* prompter = nullptr);

  private:
    const ResolvedSettings settings_;
    // Kept for the anonymous copy, which talks through the same seams.
    std::function<void(double)> sleeper_;
    std::shared_ptr<HttpTransport> transport_;
    std::unique_ptr<FotowellProContext> context_;
    bool names_need_only_post_record_;
    // After the context, which its thread uses: it goes first.
    std::unique_ptr<MediaPrefetcher> media_prefetcher_;
    bool closed_ = false;
};

// Closes the engine when the scope ends, by return or by error.
class FotowellProScope {
  public:
    explicit FotowellProScope(FotowellPro& engine) : engine_(engine) {}
    ~FotowellProScope();
    FotowellProScope(const FotowellProScope&) = delete;
    FotowellProScope& operator=(const FotowellProScope&) = delete;

  private:
    FotowellPro& engine_;
};

}  // namespace fotowellpro
