#pragma once

#include <optional>
#include <string>

#include "fotowellpro/format/download_target.hpp"
#include "fotowellpro/format/format_value.hpp"
#include "fotowellpro/structures/profile.hpp"
#include "fotowellpro/timeutil.hpp"

namespace fotowellpro {

// A picture that belongs to no post (a profile picture, a highlight cover, a
// hashtag's picture), named with the same patterns as posts.
class TitlePic : public FormatObject {
  public:
    // date_utc carries its UTC offset (the server's Last-Modified time).
    TitlePic(std::optional<Profile> profile, DownloadTarget target, std::string typename_,
             std::string filename, std::optional<DateTime> date_utc);

    // The owner's lower-cased user name; the target without an owner.
    std::string profile() const;
    std::string owner_username() const { return profile(); }
    // The owner's id in decimal; the target without an owner.
    std::string owner_id() const;
    const std::string& target() const { return target_.text(); }
    const std::string& typename_() const { return typename_value_; }
    const std::string& filename() const { return filename_; }
    const std::optional<DateTime>& date_utc() const { return date_utc_; }
    const std::optional<DateTime>& date() const { return date_utc_; }
    std::optional<DateTime> date_local() const;

    std::optional<FormatValue> attribute(std::string_view name) const override;
    std::string text() const override;
    bool is_media_item() const override { return true; }

  private:
    std::optional<Profile> owner_;
    DownloadTarget target_;
    std::string typename_value_;
    std::string filename_;
    std::optional<DateTime> date_utc_;
};

}  // namespace fotowellpro
