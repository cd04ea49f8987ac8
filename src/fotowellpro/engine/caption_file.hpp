#pragma once
#include <string>
#include <string_view>

#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "fotowellpro/timeutil.hpp"

namespace fotowellpro {

// "[text]" on one line, cut to 29 characters and "…" when longer than 31.
std::string caption_excerpt(std::string_view text);

// Writes filename ".txt" with the caption and a line feed, dated mtime. An
// identical file (line ends aside) is left untouched; a different one is kept
// as filename "_old_01.txt", older versions moving up one number each.
void save_caption(FotowellPro& engine, const std::string& filename, const DateTime& mtime,
                  const std::string& caption);

}  // namespace fotowellpro
