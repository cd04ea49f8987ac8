#pragma once

#include <string>

namespace fotowell::app {

// Shows a folder in the system's file manager.
class FileManager {
  public:
    virtual ~FileManager() = default;
    // Throws when the file manager cannot be started.
    virtual void open_in_file_manager(const std::string& path) = 0;
};

// "xdg-open" (macOS: "open"), started directly with the path as its one
// argument, never through a shell; waits for it and ignores its exit status.
class SystemFileManager : public FileManager {
  public:
    void open_in_file_manager(const std::string& path) override;
};

}  // namespace fotowell::app
