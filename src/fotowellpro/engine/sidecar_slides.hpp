#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "fotowellpro/structures/post_records.hpp"

// Which files a carousel download takes, shared by the download and by the
// look-ahead that fetches them early.

namespace fotowellpro {

// Slide numbers count from the end when negative, as the slide setting allows.
std::int64_t wrap_slide_index(std::int64_t index, std::int64_t count);

// The suffix of slide number's files: absent when names come from the
// address ("{filename}").
std::optional<std::string> slide_suffix(bool named_by_address, std::int64_t number);

// The addresses a carousel download fetches for one slide, in order.
std::vector<std::string> slide_addresses(const FotowellPro& engine, const PostSidecarNode& node);

}  // namespace fotowellpro
