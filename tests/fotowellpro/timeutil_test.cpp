/*
 * Conversions between timestamps and calendar times, strftime-style formatting and the parsing of
 * HTTP dates are compared here with Python's datetime. Timestamps travel to Python as exact
 * decimal text and the answers come back as text, one for each input. Local times depend on the
 * process-wide TZ variable, so tests that change it use a fixture that restores it, and they start
 * Python with the same zone.
 */
#include "fotowellpro/timeutil.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/python_oracle.hpp"

namespace fotowellpro {
namespace {

using fotowell::testing::run_python_each;

// Seventeen significant digits are enough to bring any double back unchanged, so Python works on
// the very same value. With fewer, the rounding ties below could turn into other numbers.
std::string exact(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Instants around the epoch, sub-second rounding ties, leap days, DST changes
// in New York (2024-03-10 and 2024-11-03) and 2100.
const std::vector<double> INSTANTS = {0.0,           1704164645.0, 1704164645.000042, -1.5,
                                      0.0000015,     0.0000005,    -0.0000005,        951782400.0,
                                      1710053999.0,  1710054000.0, 1730613599.0,      1730613600.0,
                                      1720000000.25, 4102444800.0};

// The first and last second of years 1 to 9999 (local views may leave that range).
const std::vector<double> EXTREME_INSTANTS = {-62135596800.0, 253402300799.0};

std::vector<std::string> as_texts(const std::vector<double>& values) {
    std::vector<std::string> texts;
    for (double value : values)
        texts.push_back(exact(value));
    return texts;
}

// Sets TZ for one test and restores the previous zone afterwards.
class TimeZoneTest : public ::testing::Test {
  protected:
    // A variable that was not set before is removed again, because an empty TZ does not mean the
    // same as none.
    void TearDown() override {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // The C library keeps the zone it has read, so tzset() is needed for a changed TZ to take
    // effect.
    void use_zone(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }

  private:
    // Initialised when the fixture is built, before the test body can change the zone. The text is
    // copied because a later setenv may invalidate the pointer that getenv returned.
    std::optional<std::string> saved_ =
        std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};

TEST(TimeUtilTest, UtcCalendarTimeMatchesReference) {
    // The extreme years are added only here: in UTC they stay within 1 to 9999. Times before the
    // epoch must round downwards to a whole second, so -1.5 is 23:59:58.5 on the last day of 1969.
    std::vector<double> instants = INSTANTS;
    instants.insert(instants.end(), EXTREME_INSTANTS.begin(), EXTREME_INSTANTS.end());
    std::vector<std::string> expected = run_python_each(
        "from datetime import datetime, timezone\n"
        "def oracle(d):\n"
        "    t = datetime.fromtimestamp(float(d), timezone.utc)\n"
        "    return (str(t.replace(tzinfo=None)) + '|' + str(t)).encode()\n",
        as_texts(instants));
    for (std::size_t i = 0; i < instants.size(); ++i) {
        DateTime naive = utc_from_timestamp(instants[i]);
        DateTime aware = utc_aware_from_timestamp(instants[i]);
        EXPECT_EQ(to_iso_text(naive) + "|" + to_iso_text(aware), expected[i]) << exact(instants[i]);
        EXPECT_EQ(format_datetime(aware, "%z %Z"), "+0000 UTC");
        // A naive time has no zone, so both directives give empty text; they do not fall back to
        // UTC.
        EXPECT_EQ(format_datetime(naive, "[%z][%Z]"), "[][]");
        // Whole seconds plus rounded microseconds come back exactly.
        EXPECT_EQ(to_timestamp(naive), to_timestamp(aware));
        EXPECT_EQ(utc_from_timestamp(to_timestamp(naive)), naive) << exact(instants[i]);
    }
}

// New York covers both clock changes. From 1710053999 to 1710054000 the wall clock jumps from
// 01:59:59 to 03:00:00, and from 1730613599 to 1730613600 it falls back from 01:59:59 to 01:00:00.
// That hour occurs twice, so the offset has to be right as well as the time. Kolkata adds an
// offset that is not a whole number of hours.
TEST_F(TimeZoneTest, LocalCalendarTimeFollowsTzLikeReference) {
    for (const char* zone : {"America/New_York", "Asia/Kolkata", "UTC"}) {
        use_zone(zone);
        std::vector<std::string> expected = run_python_each(
            "from datetime import datetime\n"
            "def oracle(d):\n"
            "    t = datetime.fromtimestamp(float(d)).astimezone()\n"
            "    return (str(t) + '|' + t.strftime('%z %Z')).encode()\n",
            as_texts(INSTANTS), std::string("TZ=") + zone);
        // Index i must pair the instants with the answers in their order, and both sides are
        // computed while the same zone is set.
        for (std::size_t i = 0; i < INSTANTS.size(); ++i) {
            DateTime local = local_from_timestamp(INSTANTS[i]);
            EXPECT_EQ(to_iso_text(local) + "|" + format_datetime(local, "%z %Z"), expected[i])
                << zone << " " << exact(INSTANTS[i]);
            // The same instant: local and UTC views agree on the timestamp.
            EXPECT_DOUBLE_EQ(to_timestamp(local), to_timestamp(utc_from_timestamp(INSTANTS[i])));
        }
    }
}

TEST_F(TimeZoneTest, FormatDirectivesMatchReferenceStrftime) {
    // At five and a half hours ahead, the UTC and the local view of an instant differ in hour and
    // minute, so mixing them up would be noticed.
    use_zone("Asia/Kolkata");
    // Besides the usual directives the pattern holds an unknown one, %Q, and ends in a lone
    // percent sign, to fix what happens to both. It is pasted into Python source between single
    // quotes, so it must contain neither a quote nor a backslash.
    const std::string pattern =
        "%a %A %b %B|%c|%d %e %F|%H %I %p|%j|%m %M %S %T|%u %w|%x %X|%y %Y|%f|%z %Z|%%|%Q|"
        // Week numbers and ISO years, short forms, the epoch count, padding flags and widths.
        "%G-W%V %g|%U %W|%D %R %r|%s|%h %C|%k %l|%n%t|%-d %-m %-H %-j|%P|%10Y %_m %^a %#b|"
        "%Ey %Od|%+|%";
    // A Sunday, noon and midnight, a leap year's last day, a sub-second time.
    // The first days of 2021 belong to ISO week 53 of 2020.
    const std::vector<double> instants = {1704164645.000042, 1704585600.0, 1735646400.0,
                                          1704629400.5,      946684800.0,  1609545600.0};
    std::vector<std::string> expected = run_python_each(
        "from datetime import datetime, timezone\n"
        "def oracle(d):\n"
        "    p = '" +
            pattern +
            "'\n"
            "    t = float(d)\n"
            "    u = datetime.fromtimestamp(t, timezone.utc).replace(tzinfo=None)\n"
            "    l = datetime.fromtimestamp(t).astimezone()\n"
            "    return (u.strftime(p) + '\\n' + l.strftime(p)).encode()\n",
        as_texts(instants), "TZ=Asia/Kolkata");
    // Each instant is formatted twice, as naive UTC and as aware local time, joined by a line
    // break as in the oracle. The instant 1735646400 is noon on 31 December 2024 in UTC and 17:30
    // in Kolkata, day 366 in both.
    for (std::size_t i = 0; i < instants.size(); ++i) {
        EXPECT_EQ(format_datetime(utc_from_timestamp(instants[i]), pattern) + "\n" +
                      format_datetime(local_from_timestamp(instants[i]), pattern),
                  expected[i])
            << exact(instants[i]);
    }
    // The default rendering of dates in file names.
    EXPECT_EQ(format_datetime(utc_from_timestamp(1704164645), "%Y-%m-%d_%H-%M-%S"),
              "2024-01-02_03-04-05");
    // The whole date is validated, not just the part that is printed: 30 February is refused even
    // though %Y asks only for the year.
    DateTime impossible;
    impossible.month = 13;
    EXPECT_THROW(format_datetime(impossible, "%b"), std::invalid_argument);
    impossible.month = 2;
    impossible.day = 30;
    EXPECT_THROW(format_datetime(impossible, "%Y"), std::invalid_argument);
}

TEST(TimeUtilTest, ParsesHttpDatesLikeReferenceAndRejectsTheRest) {
    const std::vector<std::string> texts = {
        "Tue, 02 Jan 2024 03:04:05 GMT",     "Sun, 06 Nov 1994 08:49:37 GMT",
        "tue, 2 jan 2024 3:4:5 gmt",         "Thu, 29 Feb 2024 23:59:59 GMT",
        "Mon,  02   Jan 2024 03:04:05  GMT", "",
        "Tue, 02 Jan 2024 03:04:05",         "Tue, 02 Jan 2024 03:04:05 GMT ",
        " Tue, 02 Jan 2024 03:04:05 GMT",    "Tuesday, 02 Jan 2024 03:04:05 GMT",
        "Tue, 02 January 2024 03:04:05 GMT", "Tue 02 Jan 2024 03:04:05 GMT",
        "Tue, 02 Jan 24 03:04:05 GMT",       "Tue, 30 Feb 2024 03:04:05 GMT",
        "Tue, 29 Feb 2023 03:04:05 GMT",     "Tue, 00 Jan 2024 03:04:05 GMT",
        "Tue, 02 Jan 2024 24:00:00 GMT",     "Tue, 02 Jan 2024 03:60:00 GMT",
        "Tue, 02 Jan 2024 03:04:60 GMT",     "Tue, 02 Jan 2024 03:04:05 UTC",
        "Tue, 02 Jan 2024 03:04:05 GMT+1",
    };
    // Python's strptime sets the rules: letter case, single digits and repeated spaces inside the
    // text are accepted, while spaces at either end, full names, two-digit years and impossible
    // dates are not. The weekday only has to be a valid name, so Mon passes for 2 January 2024, a
    // Tuesday.
    std::vector<std::string> expected = run_python_each(
        "import calendar\n"
        "from datetime import datetime\n"
        "def oracle(d):\n"
        "    try:\n"
        "        t = datetime.strptime(d.decode(), '%a, %d %b %Y %H:%M:%S GMT')\n"
        "    except ValueError:\n"
        "        return b'invalid'\n"
        "    return str(calendar.timegm(t.timetuple())).encode()\n",
        texts);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Failure is turned into the same word the oracle returns, so accepted and refused texts
        // go through one comparison.
        std::string actual;
        try {
            actual = std::to_string(parse_http_date(texts[i]));
        } catch (const std::invalid_argument& error) {
            actual = "invalid";
            // The message has to quote the refused text, so that whoever reads it can see which
            // date was meant.
            EXPECT_NE(std::string(error.what()).find(texts[i]), std::string::npos);
        }
        EXPECT_EQ(actual, expected[i]) << "'" << texts[i] << "'";
    }
    // A fixed value that holds without Python: the text is taken as UTC whatever the local zone
    // is.
    EXPECT_EQ(parse_http_date("Tue, 02 Jan 2024 03:04:05 GMT"), 1704164645);
}

}  // namespace
}  // namespace fotowellpro
