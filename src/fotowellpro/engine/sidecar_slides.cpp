/*
 * Small stateless helpers that bring slide numbers into range and turn them into file suffixes.
 */
#include "fotowellpro/engine/sidecar_slides.hpp"

namespace fotowellpro {

std::int64_t wrap_slide_index(std::int64_t index, std::int64_t count) {
    // The remainder can be negative in C++, hence the second step: -1 of 5 gives (-1 + 5) % 5 = 4.
    // The count must not be zero.
    return ((index % count) + count) % count;
}

std::optional<std::string> slide_suffix(bool named_by_address, std::int64_t number) {
    return named_by_address ? std::nullopt : std::optional<std::string>(std::to_string(number));
}

}  // namespace fotowellpro
