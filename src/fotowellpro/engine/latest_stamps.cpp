/*
 * Remembers for each profile its id, its profile picture string and the last times of its posts,
 * tagged posts, reels, IGTV and stories, in an INI file with one section per profile. Times are
 * stored as text that format_stamp() writes and parse_stamp() reads. Getters answer from the
 * document in memory, as loaded at construction or by the latest change. Changes go through set()
 * or rename_profile(), which lock the folder, reload the file, apply the change and save, in that
 * order.
 */
#include "fotowellpro/engine/latest_stamps.hpp"

#include <cmath>
#include <fstream>
#include <iterator>
#include <regex>
#include <utility>

#include "fotowellpro/engine/config_dir.hpp"
#include "fotowellpro/folder_lock.hpp"
#include "fotowellpro/private_files.hpp"
#include "fotowellpro/text.hpp"

namespace fotowellpro {
namespace {

// The keys are lower case because IniDocument lower-cases keys when parsing and then matches them
// exactly.
constexpr std::string_view PROFILE_ID = "profile-id";
constexpr std::string_view PROFILE_PIC = "profile-pic";
constexpr std::string_view POST_TIMESTAMP = "post-timestamp";
constexpr std::string_view TAGGED_TIMESTAMP = "tagged-timestamp";
constexpr std::string_view IGTV_TIMESTAMP = "igtv-timestamp";
constexpr std::string_view REELS_TIMESTAMP = "reels-timestamp";
constexpr std::string_view STORY_TIMESTAMP = "story-timestamp";
// rename_profile() carries over only the keys listed here, so a new key has to be added to this
// list too.
constexpr std::string_view PROFILE_KEYS[] = {PROFILE_ID,       PROFILE_PIC,    POST_TIMESTAMP,
                                             TAGGED_TIMESTAMP, IGTV_TIMESTAMP, REELS_TIMESTAMP,
                                             STORY_TIMESTAMP};

bool leap_year(int year) {
    // By these rules 2000 and 2024 are leap years and 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table; the pattern in parse_stamp() sees to that.
int days_in_month(int year, int month) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap_year(year) ? 29 : DAYS[month - 1];
}

// Seconds east of UTC from "+HHMM", "+HH:MM", "+HHMMSS", "+HH:MM:SS" or "Z".
std::optional<int> parse_offset(const std::string& text) {
    if (text == "Z")
        return 0;
    // Drops the sign and then the colons. No lengths are checked, since the text must already have
    // matched the offset part of the pattern in parse_stamp().
    std::string digits = text.substr(1);
    const bool colons = digits.size() > 2 && digits[2] == ':';
    if (colons)
        digits.erase(2, 1);
    if (digits.size() > 4) {
        // With the first colon gone, a second one sits at index 4. Both must be there or neither:
        // "+05:30:15" becomes "053015", while "+05:3015" is refused.
        if ((digits[4] == ':') != colons)
            return std::nullopt;
        if (colons)
            digits.erase(4, 1);
    }
    const int seconds = std::stoi(digits.substr(0, 2)) * 3600 +
                        std::stoi(digits.substr(2, 2)) * 60 +
                        (digits.size() > 4 ? std::stoi(digits.substr(4, 2)) : 0);
    // The pattern lets any two digits be the hour. "+23:59" is 86340 seconds and passes, "+24:00"
    // is 86400 and does not.
    if (seconds >= 24 * 3600)
        return std::nullopt;
    // The sign is applied to the whole sum: "-05:30" gives -(5 * 3600 + 30 * 60) = -19800.
    return text[0] == '-' ? -seconds : seconds;
}

}  // namespace

std::string format_stamp(const DateTime& time) {
    // "%Y" leaves years before 1000 short, and a stamp is read back with four
    // digits.
    std::string year = std::to_string(time.year);
    // Year 987 becomes "0987", which the four-digit year in parse_stamp() needs.
    if (time.year >= 0 && year.size() < 4)
        year.insert(0, 4 - year.size(), '0');
    return year + format_datetime(time, "-%m-%dT%H:%M:%S.%f%z");
}

std::optional<DateTime> parse_stamp(std::string_view text) {
    // The three strings match the date, the time and the offset. Month, day, hour, minute and
    // second may have a single digit, but the fraction and the offset are required. Being static,
    // the pattern is compiled only once.
    static const std::regex PATTERN(
        R"((\d{4})-(1[0-2]|0[1-9]|[1-9])-(3[01]|[12]\d|0[1-9]|[1-9]| [1-9])[Tt])"
        R"((2[0-3]|[01]\d|\d):([0-5]\d|\d):(6[01]|[0-5]\d|\d)\.(\d{1,6}))"
        R"(([+-]\d\d:?[0-5]\d(?::?[0-5]\d)?|Z))");
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_match(text.begin(), text.end(), match, PATTERN))
        return std::nullopt;
    DateTime time;
    time.year = std::stoi(match.str(1));
    time.month = std::stoi(match.str(2));
    time.day = std::stoi(match.str(3));
    time.hour = std::stoi(match.str(4));
    time.minute = std::stoi(match.str(5));
    time.second = std::stoi(match.str(6));
    std::string fraction = match.str(7);
    // The digits are decimal places, so zeros go on the right: "5" means 500000 microseconds, not
    // 5.
    fraction.resize(6, '0');
    time.microsecond = std::stoi(fraction);
    time.utc_offset_seconds = parse_offset(match.str(8));
    // Refuses what the pattern lets through: year 0000, seconds 60 and 61, an offset of a day or
    // more, and days the month does not have, such as 2023-02-29.
    if (!time.utc_offset_seconds || time.year < 1 || time.second > 59 ||
        time.day > days_in_month(time.year, time.month))
        return std::nullopt;
    return time;
}

std::int64_t epoch_microseconds(const DateTime& time) {
    // Only whole seconds go through the floating-point timestamp. The microseconds are added as an
    // integer afterwards, so rounding cannot change them and two stamps compare exactly.
    DateTime whole = time;
    whole.microsecond = 0;
    return std::llround(to_timestamp(whole)) * 1000000 + time.microsecond;
}

std::optional<std::int64_t> parse_profile_id(std::string_view text) {
    const std::string number(strip_space(text));
    // The whole text must be a number: "+12" gives 12, whereas "12a" gives nullopt instead of the
    // 12 that stoll alone would read.
    static const std::regex INTEGER(R"([+-]?\d+)");
    if (!std::regex_match(number, INTEGER))
        return std::nullopt;
    try {
        // The pattern has ruled out text without digits, so what is left to catch is a number too
        // large for 64 bits.
        return std::stoll(number);
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
}

std::filesystem::path get_default_stamps_filename(const std::filesystem::path& config_dir) {
    return config_dir / "latest-stamps.ini";
}

// A file that cannot be opened leaves the document empty, as on a first run. A damaged one lets
// IniParseError out of the constructor, unlike in reload().
LatestStamps::LatestStamps(std::filesystem::path path) : path_(std::move(path)) {
    std::ifstream in(path_, std::ios::binary);
    if (in)
        document_ = IniDocument::parse(
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

// An id that is missing and one that cannot be read look the same to the caller.
std::optional<std::int64_t> LatestStamps::get_profile_id(const std::string& profile_name) const {
    const std::optional<std::string> value = document_.get(profile_name, PROFILE_ID);
    return value ? parse_profile_id(*value) : std::nullopt;
}

void LatestStamps::save_profile_id(const std::string& profile_name, std::int64_t id) {
    set(profile_name, std::string(PROFILE_ID), std::to_string(id));
}

void LatestStamps::rename_profile(const std::string& old_name, const std::string& new_name) {
    // Held until the method returns, so the reload, the change and the save happen under one lock.
    const FolderLock lock(folder());
    reload();
    // Makes the new section even when the old name has no values. If the new name already exists,
    // its values stay unless the old section has the same key.
    document_.add_section(new_name);
    for (std::string_view key : PROFILE_KEYS)
        if (const auto value = document_.get(old_name, key))
            document_.set(new_name, std::string(key), *value);
    // Renaming a profile to its own name keeps its section.
    if (old_name != new_name)
        document_.remove_section(old_name);
    save();
}

// A missing or unreadable stamp counts as the start of 1970 in UTC, so callers get a time to
// compare with in either case.
DateTime LatestStamps::get_timestamp(const std::string& section, std::string_view key) const {
    if (const auto value = document_.get(section, key))
        if (const auto time = parse_stamp(*value))
            return *time;
    return utc_aware_from_timestamp(0);
}

// This getter and the four after it differ only in the key they read; each shares that key with
// its setter below.
DateTime LatestStamps::get_last_post_timestamp(const std::string& profile_name) const {
    return get_timestamp(profile_name, POST_TIMESTAMP);
}
DateTime LatestStamps::get_last_tagged_timestamp(const std::string& profile_name) const {
    return get_timestamp(profile_name, TAGGED_TIMESTAMP);
}
DateTime LatestStamps::get_last_reels_timestamp(const std::string& profile_name) const {
    return get_timestamp(profile_name, REELS_TIMESTAMP);
}
DateTime LatestStamps::get_last_igtv_timestamp(const std::string& profile_name) const {
    return get_timestamp(profile_name, IGTV_TIMESTAMP);
}
DateTime LatestStamps::get_last_story_timestamp(const std::string& profile_name) const {
    return get_timestamp(profile_name, STORY_TIMESTAMP);
}

// The setters store the time as given, without comparing it with the stored one, so an earlier
// time replaces a later one.
void LatestStamps::set_last_post_timestamp(const std::string& profile_name, const DateTime& time) {
    set(profile_name, std::string(POST_TIMESTAMP), format_stamp(time));
}
void LatestStamps::set_last_tagged_timestamp(const std::string& profile_name,
                                             const DateTime& time) {
    set(profile_name, std::string(TAGGED_TIMESTAMP), format_stamp(time));
}
void LatestStamps::set_last_reels_timestamp(const std::string& profile_name, const DateTime& time) {
    set(profile_name, std::string(REELS_TIMESTAMP), format_stamp(time));
}
void LatestStamps::set_last_igtv_timestamp(const std::string& profile_name, const DateTime& time) {
    set(profile_name, std::string(IGTV_TIMESTAMP), format_stamp(time));
}
void LatestStamps::set_last_story_timestamp(const std::string& profile_name, const DateTime& time) {
    set(profile_name, std::string(STORY_TIMESTAMP), format_stamp(time));
}

std::string LatestStamps::get_profile_pic(const std::string& profile_name) const {
    // An empty string stands for no stored picture.
    return document_.get(profile_name, PROFILE_PIC).value_or("");
}

void LatestStamps::set_profile_pic(const std::string& profile_name,
                                   const std::string& profile_pic) {
    set(profile_name, std::string(PROFILE_PIC), profile_pic);
}

void LatestStamps::set(const std::string& section, const std::string& key,
                       const std::string& value) {
    // Must come before the reload: a job that took its turn between the two could write stamps
    // that save() would then overwrite.
    const FolderLock lock(folder());
    reload();
    document_.set(section, key, value);
    save();
}

std::filesystem::path LatestStamps::folder() const {
    // A bare file name has no parent, so the current directory is used. The folder is created here
    // because both the lock and the save need it.
    const std::filesystem::path folder = path_.has_parent_path() ? path_.parent_path() : ".";
    create_private_folders(folder);
    return folder;
}

// Another job, or the command-line program, may have written the file since
// it was read here: a change goes on top of what is there now.
void LatestStamps::reload() {
    std::ifstream in(path_, std::ios::binary);
    // With no file to open, the document in memory stays and is what the next save writes.
    if (!in)
        return;
    try {
        // The assignment happens only after parsing has succeeded, so an exception leaves the old
        // document whole.
        document_ = IniDocument::parse(
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    } catch (const IniParseError&) {
        // Damaged since it was read: what is known here replaces it.
    }
}

// Through a temporary file and one rename: a crash while writing must not
// lose every profile's stamps.
void LatestStamps::save() const {
    // Writes the whole document, not just the changed profile, so callers must hold the lock and
    // have reloaded first.
    write_private_file(path_, document_.render());
}

}  // namespace fotowellpro
