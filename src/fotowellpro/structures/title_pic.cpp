/*
 * Supplies the named values that a file name pattern can ask of a picture outside any post:
 * attribute() maps each name to a stored member or an accessor, and the owner accessors fall back
 * to the target's text when no profile was given, so those names still yield a value.
 */
#include "fotowellpro/structures/title_pic.hpp"

#include "fotowellpro/structures/format_values.hpp"

namespace fotowellpro {

TitlePic::TitlePic(std::optional<Profile> profile, DownloadTarget target, std::string typename_,
                   std::string filename, std::optional<DateTime> date_utc)
    : owner_(std::move(profile)),
      target_(std::move(target)),
      typename_value_(std::move(typename_)),
      filename_(std::move(filename)),
      date_utc_(std::move(date_utc)) {}

std::string TitlePic::profile() const {
    return owner_ ? owner_->username() : target_.text();
}

std::string TitlePic::owner_id() const {
    return owner_ ? std::to_string(owner_->userid()) : target_.text();
}

std::optional<DateTime> TitlePic::date_local() const {
    if (!date_utc_)
        return std::nullopt;
    // Going through the timestamp applies the offset stored in date_utc_, so the result is the
    // same instant in the system's zone.
    return local_from_timestamp(to_timestamp(*date_utc_));
}

std::optional<FormatValue> TitlePic::attribute(std::string_view name) const {
    if (name == "profile" || name == "owner_username")
        return FormatValue::text(profile());
    if (name == "owner_id")
        return FormatValue::text(owner_id());
    if (name == "target")
        return target_.value();
    if (name == "typename")
        return FormatValue::text(typename_value_);
    if (name == "filename")
        return FormatValue::text(filename_);
    if (name == "date_utc" || name == "date")
        return optional_date_time(date_utc_);
    if (name == "date_local")
        return optional_date_time(date_local());
    // Tells the caller that this class does not know the name.
    return std::nullopt;
}

std::string TitlePic::text() const {
    return "<TitlePic " + typename_value_ + " of " + target_.text() + ">";
}

}  // namespace fotowellpro
