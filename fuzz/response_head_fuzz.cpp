// Feeds arbitrary header lines, as libcurl hands them over (HTTP/1.x or
// HTTP/2 status lines, folded lines, interim answers), to the transport's
// reader of an answer's head. It must never crash, and a finished head must
// carry a final status.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fotowellpro/client/response_head.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    fotowellpro::ResponseHead head(8);
    while (!input.empty()) {
        const std::size_t end = std::min(input.find('\n'), input.size() - 1);
        const auto fed = head.feed(input.substr(0, end + 1));
        input.remove_prefix(end + 1);
        if (fed == fotowellpro::ResponseHead::Fed::too_many_lines)
            break;
        if (fed == fotowellpro::ResponseHead::Fed::complete && head.status() < 200)
            std::abort();
    }
    head.take_headers();
    return 0;
}
