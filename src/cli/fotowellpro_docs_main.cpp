// Writes fotowellpro's manual page and shell completions at build time:
//   fotowellpro-docs PAGE_TEMPLATE OUTPUT_FOLDER
// gives fotowellpro.1, fotowellpro.bash and _fotowellpro in the folder.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "cli/option_docs.hpp"

namespace {

bool write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // The flush pushes buffered text out, so that a failed write shows in the result, as a failed
    // open does.
    return bool(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: fotowellpro-docs PAGE_TEMPLATE OUTPUT_FOLDER\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream page_template;
    page_template << in.rdbuf();
    // Copying through rdbuf() leaves the state of in alone, so this sees a failed open. An empty
    // template passes here and is refused by manual_page.
    if (!in) {
        std::cerr << "fotowellpro-docs: cannot read " << argv[1] << "\n";
        return 1;
    }
    const std::filesystem::path folder = argv[2];
    // Not checked: a folder that could not be made shows up when the first file is written.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    using namespace fotowell::cli;
    std::string page;
    // The page is built before any file is written, so a bad template leaves earlier output
    // untouched.
    try {
        page = manual_page(page_template.str());
    } catch (const std::exception& error) {
        std::cerr << "fotowellpro-docs: " << argv[1] << ": " << error.what() << "\n";
        return 1;
    }
    if (!write_file(folder / "fotowellpro.1", page) ||
        !write_file(folder / "fotowellpro.bash", bash_completion()) ||
        !write_file(folder / "_fotowellpro", zsh_completion())) {
        std::cerr << "fotowellpro-docs: cannot write to " << folder << "\n";
        return 1;
    }
    return 0;
}
