#pragma once

#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "fotowellpro/client/doc_id_overrides.hpp"
#include "fotowellpro/json.hpp"

namespace fotowellpro {
class HttpTransport;
}

namespace fotowell::app {

using Json = nlohmann::ordered_json;

// The page for a manual update.
extern const std::string UPDATE_DOWNLOAD_URL;

// One whole state of the runtime configuration. Published states are never
// changed, so a reader holding one sees every key whole.
struct RuntimeConfigValues {
    std::string latest_version;
    std::string download_url;
    std::string installer_url;
    std::string installer_sha256;
    std::string dmg_url;
    std::string dmg_sha256;
    std::map<std::string, std::string> doc_id_overrides;
    Json extra_vars = Json::object();
};

// The values that keep downloads working when no document could be fetched.
RuntimeConfigValues builtin_runtime_config();

// The state a configuration document makes of `current`. A body that is not
// a JSON object throws std::runtime_error; a key whose value cannot be used
// keeps its current value, with a line naming it on `log`.
RuntimeConfigValues apply_config_document(const RuntimeConfigValues& current, std::string_view body,
                                          std::ostream& log);

// The process's runtime configuration: replaced as a whole by the fetch while
// handlers read it and engines take their document-id overrides from it.
class RuntimeConfig {
  public:
    RuntimeConfig();

    std::shared_ptr<const RuntimeConfigValues> snapshot() const;
    // Publishes change(current state) as the new state; writers take turns, so
    // a change always starts from the latest state. A throwing change publishes
    // nothing.
    void update(const std::function<RuntimeConfigValues(const RuntimeConfigValues&)>& change);

    // The document-id overrides of the current state, for one engine to keep.
    fotowellpro::DocIdOverrides doc_id_overrides() const;
    // The document id and variables the current state sends for a query: an
    // overridden id gets its replacement and the extra variables, which win
    // over the query's own.
    std::pair<std::string, Json> _patched_doc_id_query(const std::string& doc_id,
                                                       const Json& variables) const;

  private:
    std::mutex writer_mutex_;
    mutable std::mutex mutex_;
    std::shared_ptr<const RuntimeConfigValues> values_;
};

// The one configuration of the process, starting with the built-in values.
RuntimeConfig& runtime_config();

inline constexpr double REMOTE_CONFIG_TIMEOUT_SECONDS = 6.0;

// Fetches the document at `url` (the program's RuntimeOptions name it) over
// `transport` (null: the process's default one) and applies it to `config`.
// Best effort: any failure prints one line to `out` and leaves `config` as it
// was.
void fetch_remote_config(RuntimeConfig& config, const std::string& url,
                         double timeout_seconds = REMOTE_CONFIG_TIMEOUT_SECONDS,
                         std::ostream& out = std::cout,
                         std::shared_ptr<fotowellpro::HttpTransport> transport = nullptr);

}  // namespace fotowell::app
