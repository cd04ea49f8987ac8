#pragma once
// The manual page's list of options and the shell completions of fotowellpro,
// written from the option table so that neither falls behind the parser.

#include <string>

namespace fotowell::cli {

// The page with "@OPTIONS@" replaced by the options in roff and "@VERSION@"
// by the program's version. Throws std::invalid_argument without that line.
std::string manual_page(const std::string& page_template);

// Scripts for bash (sourced, defines _fotowellpro) and zsh (an autoloaded
// _fotowellpro function): option names, and file names after the options
// whose value is a file.
std::string bash_completion();
std::string zsh_completion();

}  // namespace fotowell::cli
