#pragma once

#include <optional>
#include <string>

namespace fotowell::app {

// The window's native folder dialog. Empty or absent means nothing was chosen;
// a failure is reported by throwing.
class FolderPicker {
  public:
    virtual ~FolderPicker() = default;
    virtual std::optional<std::string> choose_folder() = 0;
};

}  // namespace fotowell::app
