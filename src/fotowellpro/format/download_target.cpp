/*
 * Represents where a download goes, either as plain text or as a two-level path. two_level marks
 * its result as a path, and value() uses that mark to choose what the formatter receives.
 */
#include "fotowellpro/format/download_target.hpp"

#include <memory>

#include "fotowellpro/format/sanitize_path.hpp"
#include "fotowellpro/paths.hpp"

namespace fotowellpro {
namespace {

// Not text, so the path formatter does not make it one component.
class PathValue : public FormatObject {
  public:
    explicit PathValue(std::string path) : path_(std::move(path)) {}
    std::optional<FormatValue> attribute(std::string_view) const override { return std::nullopt; }
    std::string text() const override { return path_; }

  private:
    std::string path_;
};

}  // namespace

DownloadTarget DownloadTarget::two_level(std::string_view first, std::string_view second,
                                         bool force_windows_path) {
    // Each level is sanitized before the join, so the separator placed between them is not itself
    // subject to sanitizing.
    DownloadTarget target(join_paths(sanitize_path(first, force_windows_path),
                                     sanitize_path(second, force_windows_path)));
    target.is_path_ = true;
    return target;
}

FormatValue DownloadTarget::value() const {
    // Only path targets are wrapped; plain text stays text, which the path formatter may turn into
    // a single component.
    if (is_path_)
        return FormatValue::object(std::make_shared<PathValue>(text_));
    return FormatValue::text(text_);
}

}  // namespace fotowellpro
