#pragma once

// The command line of fotowellpro: what to fetch, what to write, filters,
// session and output. Every option is declared once, in one table that both
// the parser and --help read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fotowellpro/engine/engine_settings.hpp"

namespace fotowell::cli {

// A command line that cannot be run: exit status 2, before any request.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct CommandOptions {
    std::vector<std::string> targets;

    // What to fetch.
    bool posts = true;
    bool profile_pic = true;
    bool profile_pic_only = false;
    bool stories = false;
    bool highlights = false;
    bool tagged = false;
    bool reels = false;
    bool igtv = false;
    bool fast_update = false;
    std::optional<std::int64_t> max_count;
    // Set: use a stamps store, the default file when the path is empty.
    std::optional<std::filesystem::path> latest_stamps;

    std::optional<std::string> post_filter;
    std::optional<std::string> storyitem_filter;

    // Session.
    std::optional<std::string> login;
    bool password_stdin = false;
    std::optional<std::filesystem::path> sessionfile;

    // What to write, and --quiet; handed to the engine as they are.
    fotowellpro::FotowellProSettings engine;

    // Not an option: the configuration folder (default session and stamps
    // files), which main takes from the environment.
    std::filesystem::path config_dir;

    bool help = false;
    bool version = false;
};

// Reads the arguments after the program's name. Throws UsageError for an
// unknown option, a missing or malformed value, no target, or options that
// contradict each other.
CommandOptions parse_command_line(const std::vector<std::string>& arguments);

// One line per option.
void print_help(std::ostream& out);

// The option table as the manual page and the shell completions show it.
struct OptionDescription {
    std::string name;             // "--max-count"
    std::string placeholder;      // "N"; empty when the option takes no value
    bool value_optional = false;  // the value only as "--name=VALUE"
    std::string help;
};
std::vector<OptionDescription> describe_options();

}  // namespace fotowell::cli
