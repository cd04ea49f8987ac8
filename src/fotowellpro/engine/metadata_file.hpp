#pragma once
#include <string>

#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "fotowellpro/structures/json_exportable.hpp"

namespace fotowellpro {

// Writes the structure file filename ".json.xz" (with compress_json) or
// ".json", creating its folder. Posts and story items log "json".
void save_metadata_json(FotowellPro& engine, const std::string& filename,
                        const JsonExportable& structure);

}  // namespace fotowellpro
