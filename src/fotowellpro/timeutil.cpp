/*
 * Converts between timestamps and calendar fields, renders dates and reads HTTP dates. Both
 * directions go through a day count from 1970-01-01: from_epoch_seconds splits off the time of day
 * and civil_from_days finds the date, while to_timestamp uses days_from_civil and subtracts the
 * offset, taking an absent one as zero. format_datetime renders three directives itself and leaves
 * the rest to strftime. parse_http_date drives an HttpDateReader step by step and looks at its
 * state once, at the end.
 */
#include "fotowellpro/timeutil.hpp"

#include "fotowellpro/ascii.hpp"
#include "fotowellpro/c_locale.hpp"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace fotowellpro {
namespace {

constexpr std::int64_t SECONDS_PER_DAY = 86400;
constexpr std::array<const char*, 7> DAY_NAMES = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> MONTH_NAMES = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// Proleptic Gregorian day count relative to 1970-01-01, valid far beyond the
// range time_t conversions of the C library cover.
std::int64_t days_from_civil(std::int64_t year, int month, int day) {
    // Years are counted from March, which puts the leap day last, so January and February belong
    // to the year before: 1970-01-01 becomes day 306 of 1969.
    year -= month <= 2;
    // Subtracting 399 makes the division round down for negative years, so year_of_era stays
    // within 0 to 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t year_of_era = year - era * 400;
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April,
    // 61 for May, 306 for January.
    const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // 400 years have 146097 days, and 719468 moves the origin to 1970-01-01; that date gives 4 *
    // 146097 + 135080 - 719468 = 0.
    return era * 146097 + day_of_era - 719468;
}

// The inverse of days_from_civil. It sets only the day, month and year of out; from_epoch_seconds
// fills in the rest.
void civil_from_days(std::int64_t days, DateTime& out) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t day_of_era = days - era * 146097;
    // The corrections take out the leap days before the division by 365, so the last day of a leap
    // year does not spill into the next year.
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // For 1970-01-01 day_of_year is 306, so mp is 1532 / 153 = 10, the month is 1, and the year
    // goes up by one from 1969.
    const std::int64_t mp = (5 * day_of_year + 2) / 153;
    out.day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
    out.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    out.year = static_cast<int>(year_of_era + era * 400 + (out.month <= 2));
}

bool is_leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must lie within 1 to 12, as it indexes the table unchecked; format_datetime tests it
// first, and parse_http_date derives it from a table index.
int days_in_month(int year, int month) {
    static constexpr std::array<int, 12> lengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : lengths[month - 1];
}

// Whole seconds and microseconds of a timestamp, rounded half to even like
// the usual scripting runtimes do, so both name the same file.
struct SplitTimestamp {
    std::int64_t seconds;
    int microsecond;
};

SplitTimestamp split(double timestamp) {
    if (!std::isfinite(timestamp))
        throw std::invalid_argument("timestamp is not a finite number");
    double whole = 0;
    double fraction = std::modf(timestamp, &whole);
    auto micro = static_cast<std::int64_t>(std::nearbyint(fraction * 1e6));
    auto seconds = static_cast<std::int64_t>(whole);
    // Rounding can reach a full second, as with a fraction of 0.9999999, which has to carry over
    // to keep microsecond below 1000000.
    if (micro >= 1000000) {
        seconds += 1;
        micro -= 1000000;
    } else if (micro < 0) {
        // modf gives both parts the sign of the timestamp, so -1.5 arrives as -1 and -500000 and
        // leaves as -2 seconds and 500000 microseconds.
        seconds -= 1;
        micro += 1000000;
    }
    return {seconds, static_cast<int>(micro)};
}

DateTime from_epoch_seconds(std::int64_t seconds, int microsecond) {
    DateTime out;
    std::int64_t days = seconds / SECONDS_PER_DAY;
    std::int64_t rest = seconds % SECONDS_PER_DAY;
    // Division truncates toward zero, so times before 1970 borrow a day: -1 becomes second 86399
    // of day -1, which is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += SECONDS_PER_DAY;
        days -= 1;
    }
    civil_from_days(days, out);
    out.hour = static_cast<int>(rest / 3600);
    out.minute = static_cast<int>(rest / 60 % 60);
    out.second = static_cast<int>(rest % 60);
    out.microsecond = microsecond;
    return out;
}

int weekday(const DateTime& time) {  // 0 = Sunday
    std::int64_t days = days_from_civil(time.year, time.month, time.day);
    // Day 0 was a Thursday, number 4. Adding 11 rather than 4 keeps the sum positive for
    // remainders down to -6; day -1 gives 10 % 7 = 3, a Wednesday.
    return static_cast<int>(((days % 7) + 11) % 7);
}

// width counts digits without the sign, so padded(-5, 4) gives "-0005".
std::string padded(long value, int width, char fill = '0') {
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string text = value < 0 ? "-" : "";
    if (static_cast<int>(digits.size()) < width)
        text.append(width - digits.size(), fill);
    return text + digits;
}

// Offset as sign, hours and minutes, with seconds only when not whole minutes.
std::string offset_text(int offset, const char* separator) {
    std::string text = offset < 0 ? "-" : "+";
    // Splitting the magnitude keeps the sign out of the parts: -12600 with an empty separator
    // gives "-0330".
    int magnitude = offset < 0 ? -offset : offset;
    text += padded(magnitude / 3600, 2) + separator + padded(magnitude / 60 % 60, 2);
    if (magnitude % 60 != 0)
        text += separator + padded(magnitude % 60, 2);
    return text;
}

// The fields as Python's timetuple() gives them to the C library: no DST
// flag, no zone (those directives are rendered beforehand).
std::tm time_fields(const DateTime& t) {
    std::tm fields{};
    fields.tm_year = t.year - 1900;
    fields.tm_mon = t.month - 1;
    fields.tm_mday = t.day;
    fields.tm_hour = t.hour;
    fields.tm_min = t.minute;
    fields.tm_sec = t.second;
    fields.tm_wday = weekday(t);
    // tm_yday counts from 0, so 1 March 2024 gives 60.
    fields.tm_yday =
        static_cast<int>(days_from_civil(t.year, t.month, t.day) - days_from_civil(t.year, 1, 1));
    fields.tm_isdst = -1;
    return fields;
}

// The C library's rendering in the C locale. An empty result and one that
// does not fit look the same, so the room grows a few times before the
// result counts as empty.
std::string c_strftime(const std::string& pattern, const std::tm& fields) {
    const CLocaleScope c_locale;
    // A pattern of 17 bytes is tried with 324 and then 1296 bytes; the next step, 5184, is above
    // the limit of 4608.
    for (std::size_t room = 256 + pattern.size() * 4; room <= 256 + pattern.size() * 256;
         room *= 4) {
        std::string out(room, '\0');
        const std::size_t size = std::strftime(out.data(), out.size(), pattern.c_str(), &fields);
        if (size > 0) {
            out.resize(size);
            return out;
        }
    }
    return "";
}

// Reads the fixed HTTP date layout; any deviation leaves the reader failed.
class HttpDateReader {
  public:
    explicit HttpDateReader(std::string_view text) : text_(text) {}

    // Text left over after the last step counts as a failure too.
    bool ok() const { return ok_ && position_ == text_.size(); }

    void literal(std::string_view expected) {
        for (char c : expected) {
            if (!ok_ || position_ >= text_.size() ||
                ascii_tolower(static_cast<unsigned char>(text_[position_])) !=
                    ascii_tolower(static_cast<unsigned char>(c))) {
                ok_ = false;
                return;
            }
            ++position_;
        }
    }

    void spaces() {
        std::size_t start = position_;
        while (position_ < text_.size() &&
               ascii_isspace(static_cast<unsigned char>(text_[position_])))
            ++position_;
        ok_ = ok_ && position_ > start;
    }

    int number(std::size_t min_digits, std::size_t max_digits) {
        std::size_t start = position_;
        int value = 0;
        // Stopping at max_digits leaves further digits for the next step to fail on: "123" with a
        // maximum of 2 yields 12 and leaves the 3.
        while (position_ < text_.size() && position_ - start < max_digits &&
               ascii_isdigit(static_cast<unsigned char>(text_[position_])))
            value = value * 10 + (text_[position_++] - '0');
        ok_ = ok_ && position_ - start >= min_digits;
        return value;
    }

    // Index of the matching three-letter English abbreviation.
    template <std::size_t N>
    int name(const std::array<const char*, N>& names) {
        for (std::size_t i = 0; ok_ && i < N; ++i) {
            std::string_view abbreviation(names[i], 3);
            // The length test has to come first, because equal_ignoring_case indexes the text
            // without a bound of its own.
            if (text_.size() - position_ >= 3 && equal_ignoring_case(abbreviation)) {
                position_ += 3;
                return static_cast<int>(i);
            }
        }
        ok_ = false;
        return 0;
    }

  private:
    bool equal_ignoring_case(std::string_view word) const {
        for (std::size_t i = 0; i < word.size(); ++i)
            if (ascii_tolower(static_cast<unsigned char>(text_[position_ + i])) !=
                ascii_tolower(static_cast<unsigned char>(word[i])))
                return false;
        return true;
    }

    std::string_view text_;
    std::size_t position_ = 0;
    bool ok_ = true;
};

}  // namespace

DateTime utc_from_timestamp(double timestamp) {
    SplitTimestamp parts = split(timestamp);
    return from_epoch_seconds(parts.seconds, parts.microsecond);
}

DateTime utc_aware_from_timestamp(double timestamp) {
    DateTime out = utc_from_timestamp(timestamp);
    out.utc_offset_seconds = 0;
    out.zone_name = "UTC";
    return out;
}

DateTime local_from_timestamp(double timestamp) {
    SplitTimestamp parts = split(timestamp);
    std::time_t seconds = static_cast<std::time_t>(parts.seconds);
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr)
        throw std::invalid_argument("timestamp out of range for the local time zone");
    // The offset comes from the zone's rules for that instant, so the calendar
    // fields follow from it and stay consistent with to_timestamp.
    DateTime out = from_epoch_seconds(parts.seconds + local.tm_gmtoff, parts.microsecond);
    // Keeping the offset lets to_timestamp undo the shift: timestamp 0 at offset 3600 reads
    // 01:00:00, and subtracting 3600 gives 0 again.
    out.utc_offset_seconds = static_cast<int>(local.tm_gmtoff);
    out.zone_name = local.tm_zone != nullptr ? local.tm_zone : "";
    return out;
}

double to_timestamp(const DateTime& time) {
    std::int64_t seconds = days_from_civil(time.year, time.month, time.day) * SECONDS_PER_DAY +
                           time.hour * 3600 + time.minute * 60 + time.second -
                           time.utc_offset_seconds.value_or(0);
    return static_cast<double>(seconds) + time.microsecond / 1e6;
}

std::string format_datetime(const DateTime& time, std::string_view pattern) {
    // Names and day counts index tables by these fields.
    if (time.month < 1 || time.month > 12 || time.day < 1 ||
        time.day > days_in_month(time.year, time.month))
        throw std::invalid_argument("not a calendar date: " + std::to_string(time.year) + "-" +
                                    std::to_string(time.month) + "-" + std::to_string(time.day));
    // %f, %z and %Z are rendered here; every other directive, with its flags
    // and width, is the C library's.
    std::string prepared;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            prepared += pattern[i];
            continue;
        }
        // Taking % and the next character as a pair keeps "%%f" a literal "%f" instead of
        // microseconds.
        const char directive = pattern[++i];
        if (directive == 'f') {
            prepared += padded(time.microsecond, 6);
        } else if (directive == 'z') {
            if (time.utc_offset_seconds)
                prepared += offset_text(*time.utc_offset_seconds, "");
        } else if (directive == 'Z') {
            // strftime still reads the prepared text, so a percent sign in the zone name is
            // doubled to come out single.
            for (char c : time.zone_name)
                prepared += c == '%' ? std::string("%%") : std::string(1, c);
        } else {
            // For a flagged directive such as "%-d" this copies "%-", and the "d" follows as an
            // ordinary character.
            prepared += '%';
            prepared += directive;
        }
    }
    return c_strftime(prepared, time_fields(time));
}

std::string to_iso_text(const DateTime& time) {
    // Years before 1000 keep four digits here, unlike the C library's %Y.
    std::string text = padded(time.year, 4) + format_datetime(time, "-%m-%d %H:%M:%S");
    if (time.microsecond != 0)
        text += "." + padded(time.microsecond, 6);
    if (time.utc_offset_seconds)
        text += offset_text(*time.utc_offset_seconds, ":");
    return text;
}

std::int64_t parse_http_date(std::string_view text) {
    HttpDateReader reader(text);
    DateTime time;
    reader.name(DAY_NAMES);  // the weekday is not checked against the date
    reader.literal(",");
    reader.spaces();
    time.day = reader.number(1, 2);
    reader.spaces();
    time.month = reader.name(MONTH_NAMES) + 1;
    reader.spaces();
    time.year = reader.number(4, 4);
    reader.spaces();
    time.hour = reader.number(1, 2);
    reader.literal(":");
    time.minute = reader.number(1, 2);
    reader.literal(":");
    time.second = reader.number(1, 2);
    reader.spaces();
    reader.literal("GMT");
    // ok() comes first because the fields mean nothing after a failed step. The day is checked
    // against its month and year, so 29 February passes only in leap years, and a second of 60 is
    // refused.
    bool valid = reader.ok() && time.day >= 1 && time.day <= days_in_month(time.year, time.month) &&
                 time.hour < 24 && time.minute < 60 && time.second < 60;
    if (!valid)
        throw std::invalid_argument("time data '" + std::string(text) +
                                    "' does not match format '%a, %d %b %Y %H:%M:%S GMT'");
    // No offset was set, so the fields count as UTC: "Thu, 01 Jan 1970 00:01:40 GMT" gives 100.
    return static_cast<std::int64_t>(to_timestamp(time));
}

}  // namespace fotowellpro
