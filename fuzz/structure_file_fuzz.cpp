// Feeds arbitrary bytes, as a .json or a .json.xz file, to the structure-file
// loader and to a resumed walk. A loaded structure must save and load again;
// a resume file of any content must either be taken or refused with a warning,
// never stop the walk it belongs to.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/iterators/node_iterator_core.hpp"
#include "fotowellpro/iterators/resumable_iteration.hpp"
#include "fotowellpro/structures/json_exportable.hpp"
#include "fotowellpro/structures/model_loaders.hpp"
#include "fotowellpro/structures/structure_files.hpp"
#include "fotowellpro/xz.hpp"
#include "fuzz_support.hpp"

namespace {

using fotowellpro::Json;

const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        auto made = std::filesystem::temp_directory_path() /
                    ("structure_fuzz." + std::to_string(::getpid()));
        std::filesystem::create_directories(made);
        return made;
    }();
    return path;
}

void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
}

void load_and_save_again(fotowellpro::FotowellProContext& context, const std::string& path) {
    std::unique_ptr<fotowellpro::JsonExportable> loaded;
    try {
        loaded = fotowellpro::load_structure_from_file(context, path);
    } catch (const fotowellpro::Error&) {  // includes the offline transport's errors
        return;
    } catch (const fotowellpro::XzError&) {
        return;
    } catch (const fotowellpro::JsonDecodeError&) {
        return;
    } catch (const fotowellpro::MalformedStructureError&) {
        return;
    } catch (const std::invalid_argument&) {  // a post node without shortcode
        return;
    }
    const std::string again = (folder() / "again.json.xz").string();
    fotowellpro::save_structure_to_file(*loaded, again);
    auto reloaded = fotowellpro::load_structure_from_file(context, again);
    if (fotowellpro::get_json_structure(*reloaded) != fotowellpro::get_json_structure(*loaded))
        fuzz::fail("a saved structure loads as another");
}

// A walk over one held page, resumed from the file at `path`.
void resume_from(fotowellpro::FotowellProContext& context, const std::string& path) {
    Json page = fotowellpro::parse_json(
        R"({"edges": [{"node": {"id": "1"}}, {"node": {"id": "2"}}],
            "page_info": {"has_next_page": true, "end_cursor": "c"}})");
    fotowellpro::NodeIteratorCore walk(
        context, "0123456789abcdef", [](const Json& answer) { return answer.at("data"); },
        Json{{"id", "5"}}, std::nullopt, page, std::nullopt);
    auto block = [&](bool, std::int64_t) {
        try {
            for (int i = 0; i < 20 && walk.next_node() != nullptr; ++i) {
            }
        } catch (const fotowellpro::Error&) {  // the next page cannot be fetched offline
        }
    };
    fotowellpro::run_resumable_iteration(
        context, &walk, fotowellpro::load_resume_file, fotowellpro::save_resume_file,
        [&](const std::string&) { return path; }, true, true, block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = (fotowellpro::register_model_structure_loaders(), true);
    (void)registered;
    auto [selector, bytes] = fuzz::take_selector({reinterpret_cast<const char*>(data), size});
    const std::string path = (folder() / (selector & 1 ? "file.json.xz" : "file.json")).string();
    auto context = fuzz::offline_context();
    write_file(path, bytes);
    if (selector & 2) {
        resume_from(*context, path);
    } else {
        load_and_save_again(*context, path);
    }
    std::filesystem::remove(path);
    return 0;
}
