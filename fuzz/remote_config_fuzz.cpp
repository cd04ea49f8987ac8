// Feeds arbitrary configuration documents to the runtime configuration. A
// document is applied whole or refused with std::runtime_error, and every
// state it makes still answers document-id queries.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "app/remote_config.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    fotowell::app::RuntimeConfig config;
    std::ostringstream log;
    try {
        config.update([&](const fotowell::app::RuntimeConfigValues& current) {
            return fotowell::app::apply_config_document(current, body, log);
        });
    } catch (const std::runtime_error&) {
        return 0;
    }
    const auto values = config.snapshot();
    const fotowell::app::Json variables{{"id", "5"}, {"first", 12}};
    for (const auto& [doc_id, replacement] : values->doc_id_overrides) {
        auto [sent_id, sent_variables] = config._patched_doc_id_query(doc_id, variables);
        if (sent_id != replacement || !sent_variables.is_object())
            fuzz::fail("an override that is not applied");
        fotowellpro::to_json_compact(sent_variables);
    }
    config._patched_doc_id_query("0", variables);
    return 0;
}
