/*
 * Keeps the program's adjustable values in one immutable state that a downloaded JSON document can
 * replace while other threads read it. The process starts from built-in values; a fetch downloads
 * the document, builds a new state from the current one and the document's keys, and swaps it in
 * through a shared pointer. Readers copy that pointer and go on with the state they hold, so a
 * swap does not change values under them. A download that fails or a body that is no JSON object
 * leaves the published state in place.
 */
#include "app/remote_config.hpp"

#include <stdexcept>

#include "app/app_info.hpp"
#include "fotowellpro/client/http_session.hpp"
#include "fotowellpro/hosts.hpp"

namespace fotowell::app {

namespace {

// A document this large is not a configuration; reading on would only hold memory.
constexpr std::size_t MAX_DOCUMENT_BYTES = 1 << 20;

// Whether a value counts as given: null, false, zero and empty texts, lists
// and objects do not.
bool is_given(const Json& value) {
    // Filters the text keys of a document: a null or empty "download_url" is passed over without a
    // log line, so a document can replace a text but not blank it.
    switch (value.type()) {
        case Json::value_t::null:
            return false;
        case Json::value_t::boolean:
            return value.get<bool>();
        case Json::value_t::number_integer:
            return value.get<std::int64_t>() != 0;
        case Json::value_t::number_unsigned:
            return value.get<std::uint64_t>() != 0;
        case Json::value_t::number_float:
            return value.get<double>() != 0.0;
        case Json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object:
            return !value.empty();
        default:
            return true;
    }
}

// Whole numbers keep their exact digits: document ids exceed a double's
// exact range. Values that are neither text nor a number have no sensible
// text form, so their key is skipped rather than guessed at.
std::string text_form(const Json& value, const std::string& where) {
    // The integer branches avoid a double on purpose: between 2^54 and 2^55 a double holds only
    // multiples of 4, so an id 27937681195819737 would turn into 27937681195819736.
    switch (value.type()) {
        case Json::value_t::string:
            return value.get<std::string>();
        case Json::value_t::number_integer:
            return std::to_string(value.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return std::to_string(value.get<std::uint64_t>());
        case Json::value_t::number_float:
            return fotowellpro::python_float_repr(value.get<double>());
        default:
            throw std::runtime_error(where + " is neither text nor a number");
    }
}

std::string download_document(const std::string& url, double timeout_seconds,
                              std::shared_ptr<fotowellpro::HttpTransport> transport) {
    fotowellpro::HttpSession session(std::move(transport));
    session.timeout = timeout_seconds;
    session.headers.set("User-Agent", std::string("FotowellDesktop/") + APP_VERSION);
    fotowellpro::HttpResponse response = session.get(url, {}, true, true);
    if (response.status_code >= 400)
        throw std::runtime_error("HTTP status " + std::to_string(response.status_code) + " " +
                                 response.reason + " for url: " + response.url);
    std::string body;
    char buffer[16384];
    // A read of 0 bytes ends the loop. The limit is tested after each append, so a body of exactly
    // 1048576 bytes passes, and a larger one is dropped at most one buffer (16384 bytes) past the
    // limit.
    while (std::size_t n = response.read(buffer, sizeof buffer)) {
        body.append(buffer, n);
        if (body.size() > MAX_DOCUMENT_BYTES)
            throw std::runtime_error("the configuration document is larger than " +
                                     std::to_string(MAX_DOCUMENT_BYTES) + " bytes");
    }
    return body;
}

}  // namespace

const std::string UPDATE_DOWNLOAD_URL = fotowellpro::PRODUCT_SITE_URL;

// The installer and dmg fields stay empty here; only a document fills them. The latest version is
// the running one until a document names another.
RuntimeConfigValues builtin_runtime_config() {
    RuntimeConfigValues values;
    values.latest_version = APP_VERSION;
    values.download_url = UPDATE_DOWNLOAD_URL;
    // The profile-metadata query moved to a new document.
    values.doc_id_overrides = {{"25980296051578533", "27937681195819736"}};
    values.extra_vars = Json::object();
    values.extra_vars["__relay_internal__pv__PolarisWebSchoolsEnabledrelayprovider"] = false;
    values.extra_vars["enable_integrity_filters"] = true;
    return values;
}

RuntimeConfigValues apply_config_document(const RuntimeConfigValues& current, std::string_view body,
                                          std::ostream& log) {
    const Json document = fotowellpro::parse_json(body);
    if (!document.is_object())
        throw std::runtime_error("the configuration document is not a JSON object");

    // Works on a copy, so a key the document lacks keeps its current value and an exception
    // halfway leaves `current` untouched.
    RuntimeConfigValues next = current;
    // One unusable value costs only its own key: the others, an update offer
    // or a query fix among them, still apply.
    auto take = [&log](const char* key, const std::function<void()>& apply) {
        // Catches only std::runtime_error, which text_form throws. The JSON library's own
        // exceptions do not derive from it, so they would pass up and give up the whole update.
        try {
            apply();
        } catch (const std::runtime_error& error) {
            log << "Remote config key \"" << key << "\" ignored: " << error.what() << std::endl;
        }
    };
    // A usable map replaces the current one whole, without merging: {"1": "2"} also drops the
    // built-in entry. An empty object is passed over, so the current overrides stay.
    if (auto it = document.find("doc_id_overrides");
        it != document.end() && it->is_object() && !it->empty())
        take("doc_id_overrides", [&] {
            // Filled aside and moved in only when complete; one bad entry therefore keeps the
            // whole current map rather than half of the new one.
            std::map<std::string, std::string> overrides;
            for (const auto& [from, to] : it->items())
                overrides[from] = text_form(to, "doc_id_overrides[\"" + from + "\"]");
            next.doc_id_overrides = std::move(overrides);
        });
    // Unlike the overrides, an empty object counts here: {} clears the extra variables, the
    // built-in ones included.
    if (auto it = document.find("extra_vars"); it != document.end() && it->is_object())
        next.extra_vars = *it;
    const std::pair<const char*, std::string RuntimeConfigValues::*> texts[] = {
        {"latest_version", &RuntimeConfigValues::latest_version},
        {"download_url", &RuntimeConfigValues::download_url},
        {"installer_url", &RuntimeConfigValues::installer_url},
        {"installer_sha256", &RuntimeConfigValues::installer_sha256},
        {"dmg_url", &RuntimeConfigValues::dmg_url},
        {"dmg_sha256", &RuntimeConfigValues::dmg_sha256},
    };
    // A value of true passes is_given but has no text form, so it is logged and ignored; false is
    // skipped silently. The capture `field = field` makes a plain variable, since C++17 lambdas
    // cannot capture a structured binding by name.
    for (const auto& [key, field] : texts)
        if (auto it = document.find(key); it != document.end() && is_given(*it))
            take(key, [&, field = field] { next.*field = text_form(*it, "the value"); });
    return next;
}

// The pointer is set from the start and update stores only new objects, so callers may dereference
// a snapshot without a null test.
RuntimeConfig::RuntimeConfig()
    : values_(std::make_shared<const RuntimeConfigValues>(builtin_runtime_config())) {}

// The lock covers just the pointer copy. The returned pointer keeps its state alive even after a
// later update has replaced it.
std::shared_ptr<const RuntimeConfigValues> RuntimeConfig::snapshot() const {
    std::lock_guard lock(mutex_);
    return values_;
}

void RuntimeConfig::update(
    const std::function<RuntimeConfigValues(const RuntimeConfigValues&)>& change) {
    // Held for the whole call, so two writers cannot start from the same state and lose one
    // change. `change` must not call update on the same object, or it would wait for itself.
    std::lock_guard writing(writer_mutex_);
    // Runs before mutex_ is locked below: snapshot locks that mutex itself, and readers need not
    // wait while `change` works. If it throws, values_ has not been touched.
    auto next = std::make_shared<const RuntimeConfigValues>(change(*snapshot()));
    std::lock_guard lock(mutex_);
    values_ = std::move(next);
}

fotowellpro::DocIdOverrides RuntimeConfig::doc_id_overrides() const {
    // One snapshot supplies both parts; two calls could pair the ids of one state with the
    // variables of the next.
    const auto values = snapshot();
    return {values->doc_id_overrides, values->extra_vars};
}

std::pair<std::string, Json> RuntimeConfig::_patched_doc_id_query(const std::string& doc_id,
                                                                  const Json& variables) const {
    return doc_id_overrides().patched(doc_id, variables);
}

RuntimeConfig& runtime_config() {
    // Built on the first call, which C++ makes thread-safe. The constructor reads
    // UPDATE_DOWNLOAD_URL, a global of this file, so that call belongs after static
    // initialization.
    static RuntimeConfig config;
    return config;
}

void fetch_remote_config(RuntimeConfig& config, const std::string& url, double timeout_seconds,
                         std::ostream& out, std::shared_ptr<fotowellpro::HttpTransport> transport) {
    try {
        // Downloads before entering update, so a slow server does not hold up other writers.
        const std::string body = download_document(url, timeout_seconds, std::move(transport));
        config.update([&body, &out](const RuntimeConfigValues& current) {
            return apply_config_document(current, body, out);
        });
    } catch (const std::exception& error) {
        out << "Remote config fetch failed (using offline defaults): " << error.what() << std::endl;
    }
}

}  // namespace fotowell::app
