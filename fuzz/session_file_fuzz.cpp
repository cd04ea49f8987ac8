// Feeds arbitrary bytes to the session file reader. Whatever it accepts must
// survive a write and a second read unchanged; whatever it refuses must be
// refused with SessionFileError and nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fotowellpro/session_file_codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    fotowellpro::CookieMapping cookies;
    try {
        cookies = fotowellpro::decode_session_file(input);
    } catch (const fotowellpro::SessionFileError&) {
        return 0;
    }
    // Accepted texts are valid UTF-8 and the names unique, so neither the
    // write nor the second read may fail.
    const std::string written = fotowellpro::encode_session_file(cookies);
    if (fotowellpro::decode_session_file(written) != cookies) {
        std::abort();
    }
    return 0;
}
