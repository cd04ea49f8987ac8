#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fotowellpro {

// A calendar time. Without a UTC offset it is "naive": in this program naive
// values are UTC (the `_utc` accessors); local values carry their offset and
// the zone's abbreviation.
struct DateTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
    std::optional<int> utc_offset_seconds;
    std::string zone_name;  // "%Z"; empty for naive values

    bool operator==(const DateTime&) const = default;
};

// Seconds since the Unix epoch as a naive UTC calendar time. Fractions are
// rounded to the nearest microsecond, ties to even.
DateTime utc_from_timestamp(double timestamp);

// The same instant marked as UTC (offset 0, zone "UTC"), for times the server
// states in UTC.
DateTime utc_aware_from_timestamp(double timestamp);

// The instant in the process's local time zone (TZ, read at the last tzset)
// with that zone's offset and abbreviation at that instant.
DateTime local_from_timestamp(double timestamp);

// Seconds since the Unix epoch; a naive value counts as UTC.
double to_timestamp(const DateTime& time);

// strftime rendering in the C locale, as Python's datetime.strftime on Linux:
// %f (6-digit microseconds), %z (+HHMM, or empty when naive) and %Z (zone
// abbreviation) come from the value, every other directive (flags and widths
// included) from the C library, %s counting the fields as local time. Throws
// std::invalid_argument for an impossible date.
std::string format_datetime(const DateTime& time, std::string_view pattern);

// "YYYY-MM-DD HH:MM:SS[.ffffff][+HH:MM]": the microseconds only when not zero,
// the offset only when present.
std::string to_iso_text(const DateTime& time);

// Parses the HTTP date form "%a, %d %b %Y %H:%M:%S GMT" (English names, any
// case) as UTC. Throws std::invalid_argument naming the text when it does not
// fit or names an impossible date.
std::int64_t parse_http_date(std::string_view text);

}  // namespace fotowellpro
