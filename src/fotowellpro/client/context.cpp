/*
 * Builds the engine's context, makes sessions for it, lends it out as an anonymous one for a
 * while, and decides how errors and pauses are handled. The constructor fills the plain settings
 * first, builds the session from them, and then makes the rate controller, which receives the
 * context itself. An anonymous loan swaps the session, user name, user id and mobile headers
 * inside the same context, so everything using the context meanwhile sees the anonymous state.
 */
#include "fotowellpro/client/context.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/random.hpp"

namespace fotowellpro {

namespace {

void thread_sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace

std::string default_user_agent() {
    return "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
           "Chrome/142.0.0.0 Safari/537.36";
}

// Goes through to_mapping, so cookies sharing a name collapse into the last one in jar order, and
// expiry dates are lost. The clock is carried over too, so both sessions read time from the same
// kind of source.
std::shared_ptr<HttpSession> copy_session(const HttpSession& source,
                                          std::optional<double> request_timeout) {
    auto copy = std::make_shared<HttpSession>(source.transport());
    for (const auto& [name, value] : source.cookies.to_mapping())
        copy->cookies.set(name, value);
    copy->headers = source.headers;
    copy->timeout = request_timeout;
    copy->clock = source.clock;
    return copy;
}

FotowellProContext::FotowellProContext(ContextOptions options)
    : ContextOutput(options.quiet),
      user_agent(options.user_agent ? *options.user_agent : default_user_agent()),
      request_timeout(options.request_timeout),
      sleep(options.sleep),
      max_connection_attempts(options.max_connection_attempts),
      iphone_support(options.iphone_support),
      iphone_headers(default_iphone_headers()),
      fatal_status_codes(options.fatal_status_codes.value_or(std::vector<int>{})),
      transport_(options.transport ? std::move(options.transport) : default_transport()),
      sleeper_(options.sleeper ? std::move(options.sleeper) : thread_sleep),
      doc_id_overrides_(std::move(options.doc_id_overrides)) {
    // Done in the body because get_anonymous_session reads transport_, user_agent and
    // request_timeout, which must be set by then. The rate controller comes last so that a factory
    // finds a session in the context it is given.
    session_ = get_anonymous_session();
    rate_controller_ = options.rate_controller ? options.rate_controller(*this)
                                               : std::make_unique<RateController>(*this);
}

FotowellProContext::~FotowellProContext() = default;

HeaderMap FotowellProContext::_default_http_header(bool empty_session_only) const {
    HeaderMap header{{"Accept-Encoding", "gzip, deflate"},
                     {"Accept-Language", "en-US,en;q=0.8"},
                     {"Connection", "keep-alive"},
                     {"Content-Length", "0"},
                     {"Host", WEB_HOST},
                     {"Origin", std::string("https://") + WEB_HOST},
                     {"Referer", std::string("https://") + WEB_HOST + "/"},
                     {"User-Agent", user_agent},
                     {"X-Instagram-AJAX", "1"},
                     {"X-Requested-With", "XMLHttpRequest"}};
    if (empty_session_only) {
        for (const char* name : {"Host", "Origin", "X-Instagram-AJAX", "X-Requested-With"})
            header.erase(name);
    }
    return header;
}

// These cookies have no domain, so they match every host. One the server later sets under the same
// name has a domain and so a key of its own: it sorts after the blank one and wins in get and
// to_mapping.
std::shared_ptr<HttpSession> FotowellProContext::get_anonymous_session() const {
    auto session = std::make_shared<HttpSession>(transport_);
    for (const auto& [name, value] : {std::pair{"sessionid", ""},
                                      {"mid", ""},
                                      {"ig_pr", "1"},
                                      {"ig_vw", "1920"},
                                      {"csrftoken", ""},
                                      {"s_network", ""},
                                      {"ds_user_id", ""}})
        session->cookies.set(name, value);
    session->headers.update(_default_http_header(true));
    session->timeout = request_timeout;
    return session;
}

// The initialisers save the context's state before the body overwrites it. With username reset,
// is_logged_in turns false.
AnonymousCopy::AnonymousCopy(FotowellProContext& context)
    : context_(context),
      session_(context.session_),
      username_(context.username),
      user_id_(context.user_id),
      iphone_headers_(context.iphone_headers) {
    context.session_ = context.get_anonymous_session();
    context.username.reset();
    context.user_id.reset();
    context.iphone_headers = default_iphone_headers();
}

// Closes whichever session the context holds by now, then moves the saved state back, so changes
// made to these four fields during the loan are lost. The context must outlive the guard, which
// holds only a reference.
AnonymousCopy::~AnonymousCopy() {
    context_.session_->close();
    context_.session_ = std::move(session_);
    context_.username = std::move(username_);
    context_.user_id = std::move(user_id_);
    context_.iphone_headers = std::move(iphone_headers_);
}

// The guard can be neither copied nor moved; it is built directly in the caller's variable, so the
// state is restored once.
AnonymousCopy FotowellProContext::anonymous_copy() {
    return AnonymousCopy(*this);
}

void FotowellProContext::anonymous_copy(const std::function<void(FotowellProContext&)>& block) {
    // Restores the state even when block throws.
    AnonymousCopy copy(*this);
    block(*this);
}

// Catches FotowellProException and types derived from it; other exceptions pass through
// unreported.
void FotowellProContext::error_catcher(const std::string& extra_info,
                                       const std::function<void()>& block) {
    try {
        block();
    } catch (const FotowellProException& error_caught) {
        error(extra_info.empty() ? std::string(error_caught.what())
                                 : extra_info + ": " + error_caught.what());
        if (raise_all_errors)
            throw;
    }
}

void FotowellProContext::close() {
    report_stored_errors();
    session_->close();
}

void FotowellProContext::do_sleep() {
    if (!sleep)
        return;
    // Draws above the cap are cut: 0.4 pauses 0.4 seconds, 20 pauses 15.
    sleeper_(std::min(random_exponential(0.6), 15.0));
}

}  // namespace fotowellpro
