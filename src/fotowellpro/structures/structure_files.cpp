/*
 * Writes exportable objects to JSON files and builds them again from such files. Saving wraps an
 * object's node in a document that also names its type, and loading uses that name to choose the
 * loader to call. Loaders are registered at run time in one table guarded by a mutex, so a type's
 * loader must be in place before a document of that type is read. A file name ending in ".xz"
 * selects compression in both directions.
 */
#include "fotowellpro/structures/structure_files.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "fotowellpro/atomic_file.hpp"
#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/iterators/frozen_node_iterator.hpp"
#include "fotowellpro/version.hpp"
#include "fotowellpro/xz.hpp"

namespace fotowellpro {
namespace {

// The mutex guards both the map and the shortcode loader.
struct Loaders {
    std::mutex mutex;
    std::map<std::string, StructureLoader> by_type;
    ShortcodeLoader shortcode;
};

// Function-local so that models may register from their own static set-up.
Loaders& loaders() {
    static Loaders instance;
    return instance;
}

// Goes by the exact ending, not by the content: "a.json.xz" counts as compressed, "a.json.XZ" does
// not.
bool is_compressed_name(const std::string& filename) {
    return filename.ends_with(".xz");
}

std::string read_whole_file(const std::string& filename) {
    // Binary mode keeps compressed bytes unchanged on platforms that translate line ends.
    std::ifstream in(filename, std::ios::binary);
    if (!in) {
        // errno is saved at once because the exists call may change it. A missing file is reported
        // as ENOENT, and an errno of 0 becomes EIO so that the exception never carries a success
        // code.
        int error_number = errno;
        if (!std::filesystem::exists(filename))
            error_number = ENOENT;
        throw std::filesystem::filesystem_error(
            "Cannot read structure file", filename,
            std::error_code(error_number != 0 ? error_number : EIO, std::generic_category()));
    }
    std::ostringstream content;
    // An empty file sets the fail bit of content, not of in, so it passes the check below and
    // gives empty text.
    content << in.rdbuf();
    if (in.bad())
        throw std::filesystem::filesystem_error("Cannot read structure file", filename,
                                                std::make_error_code(std::errc::io_error));
    return content.str();
}

#ifdef _WIN32
// Text mode there stores every line feed as carriage return plus line feed.
std::string to_text_mode(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}
#else
std::string to_text_mode(std::string text) {
    return text;
}
#endif

// The node type an exported structure names (empty when it is no text);
// none for a document of any other form.
std::optional<std::string> node_type_of(const Json& document) {
    if (!document.is_object() || !document.contains("node") || !document.contains("arvello"))
        return std::nullopt;
    const Json& about = document["arvello"];
    if (!about.is_object() || !about.contains("node_type"))
        return std::nullopt;
    const Json& type = about["node_type"];
    // A type that is not text still counts as an exported structure, so load_structure does not go
    // on to try the shortcode form.
    return type.is_string() ? type.get<std::string>() : "";
}

Json read_document(const std::string& filename) {
    std::string content = read_whole_file(filename);
    if (is_compressed_name(filename))
        content = xz_decompress(content);
    return parse_json(content);
}

}  // namespace

// Returns the loader that was registered before, empty if none, so a caller can put it back later.
// Passing an empty loader removes the entry.
StructureLoader set_structure_loader(const std::string& node_type, StructureLoader loader) {
    Loaders& all = loaders();
    std::lock_guard lock(all.mutex);
    StructureLoader previous;
    if (auto found = all.by_type.find(node_type); found != all.by_type.end()) {
        previous = std::move(found->second);
        // Erased first because emplace leaves an existing entry untouched and would drop the new
        // loader.
        all.by_type.erase(found);
    }
    if (loader)
        all.by_type.emplace(node_type, std::move(loader));
    return previous;
}

ShortcodeLoader set_shortcode_loader(ShortcodeLoader loader) {
    Loaders& all = loaders();
    std::lock_guard lock(all.mutex);
    // After the swap the parameter holds the former loader, which is returned.
    std::swap(all.shortcode, loader);
    return loader;
}

// The node_type written here is the key load_structure later looks up, so it must match the name
// the type's loader is registered under.
Json get_json_structure(const JsonExportable& structure) {
    Json document = Json::object();
    document["node"] = structure.export_node();
    Json about = Json::object();
    about["version"] = ENGINE_VERSION;
    about["node_type"] = structure.node_type();
    document["arvello"] = std::move(about);
    return document;
}

// Compressed files get compact JSON, plain ones indented JSON with sorted keys. Line ends are
// adapted for plain text only.
void save_structure_to_file(const JsonExportable& structure, const std::string& filename) {
    Json document = get_json_structure(structure);
    if (is_compressed_name(filename))
        write_file_flushed(filename, xz_compress(to_json_compact(document)));
    else
        write_file_flushed(filename, to_text_mode(to_json_pretty_sorted(document)));
}

// Accepts two forms: an exported structure, or an object with a "shortcode" text such as
// {"shortcode": "BA"}. The first is tested first, and an unknown type in it throws without trying
// the second.
std::unique_ptr<JsonExportable> load_structure(FotowellProContext& context, const Json& document) {
    if (const std::optional<std::string> node_type = node_type_of(document)) {
        // Handled before the table is searched, so a loader registered under this name is not used
        // here.
        if (*node_type == "FrozenNodeIterator")
            return std::make_unique<FrozenNodeIterator>(
                FrozenNodeIterator::from_node(document["node"]));
        StructureLoader loader;
        {
            Loaders& all = loaders();
            // The loader is copied under the lock and called after its release. The mutex is not
            // recursive, so a loader that loads or registers something itself would otherwise
            // block.
            std::lock_guard lock(all.mutex);
            if (auto found = all.by_type.find(*node_type); found != all.by_type.end())
                loader = found->second;
        }
        if (loader)
            return loader(context, document["node"]);
        throw InvalidArgumentException("Passed json structure is not an Arvello JSON");
    }
    if (document.is_object() && document.contains("shortcode")) {
        const Json& shortcode = document["shortcode"];
        if (!shortcode.is_string())
            throw InvalidArgumentException("Passed json structure is not an Arvello JSON");
        ShortcodeLoader loader;
        {
            Loaders& all = loaders();
            std::lock_guard lock(all.mutex);
            loader = all.shortcode;
        }
        // An absent loader is a set-up error of the program, hence logic_error and not the
        // exception used for bad documents.
        if (!loader)
            throw std::logic_error("No loader for posts by shortcode is registered");
        return loader(context, shortcode.get<std::string>());
    }
    throw InvalidArgumentException("Passed json structure is not an Arvello JSON");
}

std::unique_ptr<JsonExportable> load_structure_from_file(FotowellProContext& context,
                                                         const std::string& filename) {
    // The parsed document lives only until this call returns, so a loader must not keep references
    // into it.
    return load_structure(context, read_document(filename));
}

FrozenNodeIterator load_frozen_iterator_from_file(const std::string& filename) {
    const Json document = read_document(filename);
    // An absent type compares unequal to the text, so a document of another form also ends in the
    // exception.
    if (node_type_of(document) == "FrozenNodeIterator")
        return FrozenNodeIterator::from_node(document["node"]);
    throw InvalidArgumentException("Invalid type.");
}

}  // namespace fotowellpro
