#pragma once

#include <functional>
#include <memory>
#include <string>

#include "fotowellpro/iterators/frozen_node_iterator.hpp"
#include "fotowellpro/json.hpp"
#include "fotowellpro/structures/json_exportable.hpp"

namespace fotowellpro {

class FotowellProContext;

// Makes a structure of one kind from its exported node, bound to the context.
using StructureLoader =
    std::function<std::unique_ptr<JsonExportable>(FotowellProContext& context, const Json& node)>;
// Makes a post from a bare {"shortcode": ...} document (fetching its metadata).
using ShortcodeLoader = std::function<std::unique_ptr<JsonExportable>(
    FotowellProContext& context, const std::string& shortcode)>;

// The model registers one loader per node type ("Post", "Profile", ...) and the
// shortcode loader; "FrozenNodeIterator" is built in. Each returns the loader it
// replaces; an empty loader removes the registration. Safe from any thread.
StructureLoader set_structure_loader(const std::string& node_type, StructureLoader loader);
ShortcodeLoader set_shortcode_loader(ShortcodeLoader loader);

// {"node": export node, "arvello": {"version": ..., "node_type": ...}}
Json get_json_structure(const JsonExportable& structure);

// A name ending in ".xz" gets compact JSON in an xz stream, any other name
// pretty sorted JSON text. The file is replaced in one step, so its name never
// holds a partly written structure. Folders are not created.
void save_structure_to_file(const JsonExportable& structure, const std::string& filename);

// The structure a document describes. An unknown node type, or a document of
// neither form, throws InvalidArgumentException "Passed json structure is not
// an Arvello JSON"; a frozen-iterator node with missing or unknown members
// throws MalformedStructureError.
std::unique_ptr<JsonExportable> load_structure(FotowellProContext& context, const Json& document);

// Reads a file written by save_structure_to_file. A missing file throws
// std::filesystem::filesystem_error (no_such_file_or_directory), damaged
// compressed data XzError, bad JSON JsonDecodeError.
std::unique_ptr<JsonExportable> load_structure_from_file(FotowellProContext& context,
                                                         const std::string& filename);

// Reads a frozen iterator from a file written by save_structure_to_file,
// making nothing else: a record of any other kind, a post by shortcode among
// them, throws InvalidArgumentException "Invalid type." and no request is
// made. Other failures as load_structure_from_file.
FrozenNodeIterator load_frozen_iterator_from_file(const std::string& filename);

}  // namespace fotowellpro
