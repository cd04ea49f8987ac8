#include "app/file_manager.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace fotowell::app {

void SystemFileManager::open_in_file_manager(const std::string& path) {
#ifdef __APPLE__
    const std::string program = "open";
#else
    const std::string program = "xdg-open";
#endif
    // Always absolute: a relative one could be read as an option ("-x") or as
    // a web address ("http:/x").
    const std::string argument = std::filesystem::absolute(path).string();
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()),
                            nullptr};
    pid_t child = 0;
    const int failed =
        ::posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (failed != 0)
        throw std::runtime_error("Cannot start " + program + ": " + std::strerror(failed));
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace fotowell::app
