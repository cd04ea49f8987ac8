/*
 * Walks a directory tree and turns it into a flat JSON array, so a nested folder stands beside its
 * parent, not inside it. list_downloaded_files keeps a stack of directories still to visit; visit
 * takes one, adds a Folder for its files and pushes its sub-directories onto the same stack.
 * Sorting waits until the stack is empty. A size that cannot be read for a file still present ends
 * the whole listing with an exception.
 */
#include "app/file_listing.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace fs = std::filesystem;

namespace fotowell::app {

std::string format_size(std::uintmax_t bytes) {
    char text[64];
    if (bytes > 1048576)
        std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(bytes) / 1048576.0);
    else
        std::snprintf(text, sizeof text, "%.2f KB", static_cast<double>(bytes) / 1024.0);
    return text;
}

namespace {

struct Folder {
    std::string name;
    std::vector<Json> files;  // kept with their names for sorting
};

std::string folder_name(const fs::path& root, const fs::path& dir) {
    // Relative to itself the root would come out as ".", so it gets a name of its own.
    if (dir == root)
        return "Root";
    std::string name = dir.lexically_relative(root).generic_string();
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// Lists one directory: its files into `folders`, its sub-directories (not
// links to them) into `pending`.
void visit(const fs::path& root, const fs::path& dir, std::vector<Folder>& folders,
           std::vector<fs::path>& pending) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec)
        return;
    Folder folder{folder_name(root, dir), {}};
    std::vector<fs::path> subdirs;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const fs::directory_entry& entry = *it;
        std::error_code kind_error;
        if (entry.is_directory(kind_error)) {
            // is_directory follows links, so a link to a directory gets here too; queueing one
            // that points to a parent would send the walk round in a circle.
            if (!entry.is_symlink(kind_error))
                subdirs.push_back(entry.path());
            continue;
        }
        // A pipe, a socket or a device has no size of its own: listed as empty.
        std::uintmax_t size = 0;
        std::error_code size_error;
        if (entry.is_regular_file(kind_error))
            size = fs::file_size(entry.path(), size_error);
        else if (!entry.exists(kind_error))
            continue;  // a dangling link
        if (size_error) {
            // exists gives false on its own failure too, and the file is then left out as well.
            std::error_code gone;
            if (!fs::exists(entry.path(), gone))
                continue;  // gone between listing and reading
            throw fs::filesystem_error("Cannot read file size", entry.path(), size_error);
        }
        folder.files.push_back(
            Json{{"name", entry.path().filename().string()},
                 {"type", "file"},
                 {"path", entry.path().lexically_relative(root).generic_string()},
                 {"size", format_size(size)}});
    }
    if (!folder.files.empty())
        folders.push_back(std::move(folder));
    // Reversed because the stack is popped from its back: sub-directories found as a, b, c go on
    // as c, b, a, and a is visited next.
    pending.insert(pending.end(), subdirs.rbegin(), subdirs.rend());
}

}  // namespace

Json list_downloaded_files(const fs::path& root) {
    Json result = Json::array();
    std::error_code ec;
    // A root that is not there yet gives an empty array, not an error.
    if (!fs::exists(root, ec))
        return result;
    std::vector<Folder> folders;
    std::vector<fs::path> pending{root};
    while (!pending.empty()) {
        const fs::path dir = pending.back();
        pending.pop_back();
        visit(root, dir, folders, pending);
    }
    std::sort(folders.begin(), folders.end(),
              [](const Folder& a, const Folder& b) { return a.name < b.name; });
    for (auto& folder : folders) {
        std::sort(folder.files.begin(), folder.files.end(), [](const Json& a, const Json& b) {
            return a["name"].get_ref<const std::string&>() <
                   b["name"].get_ref<const std::string&>();
        });
        result.push_back(
            Json{{"name", folder.name}, {"type", "folder"}, {"children", std::move(folder.files)}});
    }
    return result;
}

}  // namespace fotowell::app
