// Feeds arbitrary bytes to the JSON reader. Whatever it accepts must be
// written as pure ASCII in every layout and read back to the same text;
// whatever it refuses must be refused with JsonDecodeError and nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fotowellpro/json.hpp"

using fotowellpro::Json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Json value;
    try {
        value = fotowellpro::parse_json(input);
    } catch (const fotowellpro::JsonDecodeError&) {
        return 0;
    }
    // Compared as text, since NaN never equals itself as a value.
    const std::string compact = fotowellpro::to_json_compact(value);
    for (const char c : compact) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            std::abort();
        }
    }
    using Writer = std::string (*)(const Json&);
    for (const Writer write :
         {fotowellpro::to_json_compact, fotowellpro::to_json_spaced, fotowellpro::to_json_pretty}) {
        if (fotowellpro::to_json_compact(fotowellpro::parse_json(write(value))) != compact) {
            std::abort();
        }
    }
    const std::string sorted = fotowellpro::to_json_pretty_sorted(value);
    if (fotowellpro::to_json_pretty_sorted(fotowellpro::parse_json(sorted)) != sorted) {
        std::abort();
    }
    return 0;
}
