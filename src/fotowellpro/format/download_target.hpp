#pragma once

#include <string>

#include "fotowellpro/format/format_value.hpp"

namespace fotowellpro {

// What the field target of a download's patterns shows. A name is one
// directory level and the path formatter makes it safe; a path of two levels
// was made safe level by level, so the formatter leaves it as it is and its
// separator stays a real one.
class DownloadTarget {
  public:
    DownloadTarget(std::string name) : text_(std::move(name)) {}
    DownloadTarget(const char* name) : text_(name) {}

    // Each level passed through sanitize_path on its own.
    static DownloadTarget two_level(std::string_view first, std::string_view second,
                                    bool force_windows_path);

    const std::string& text() const { return text_; }
    bool is_path() const { return is_path_; }
    // The field's value: text, or an object rendered as the path.
    FormatValue value() const;

  private:
    std::string text_;
    bool is_path_ = false;
};

}  // namespace fotowellpro
