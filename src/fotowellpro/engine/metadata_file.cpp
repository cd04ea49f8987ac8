/*
 * Chooses the file ending from the compress_json setting, makes the parent folder and saves the
 * structure, logging after the save has returned so that a failed save shows no progress word.
 */
#include "fotowellpro/engine/metadata_file.hpp"

#include <filesystem>

#include "fotowellpro/structures/structure_files.hpp"

namespace fotowellpro {

void save_metadata_json(FotowellPro& engine, const std::string& filename,
                        const JsonExportable& structure) {
    const std::string path = filename + (engine.settings().compress_json ? ".json.xz" : ".json");
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare name such as "abc" has an empty parent path, so there is no folder to make.
    if (!parent.empty())
        std::filesystem::create_directories(parent);
    save_structure_to_file(structure, path);
    const std::string type = structure.node_type();
    if (type == "Post" || type == "StoryItem")
        engine.context().log("json", " ", true);
}

}  // namespace fotowellpro
