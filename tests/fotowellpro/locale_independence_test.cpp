/*
 * Runs parsers and formatters under German and Turkish locales and expects the same text as
 * without them. The suite first builds the locales in a temporary folder; in_locale then switches
 * the calling thread to one of them, runs a computation and switches back. Each computation
 * returns a string, so dates, numbers, cookies and filters all fit into one table.
 */
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fotowellpro/client/cookie_jar.hpp"
#include "fotowellpro/client/url_parts.hpp"
#include "fotowellpro/engine/download_pic.hpp"
#include "fotowellpro/engine/filter_syntax.hpp"
#include "fotowellpro/format/format_spec.hpp"
#include "fotowellpro/timeutil.hpp"

namespace fotowellpro {
namespace {

// The locales that showed faults: a decimal comma and German day and month
// names, and a Turkish case mapping in which tolower('I') is not 'i'.
constexpr const char* LOCALES[] = {"de_DE.UTF-8", "tr_TR.UTF-8"};

class LocaleIndependenceTest : public ::testing::Test {
  protected:
    // The system has only the C locales installed; the others are compiled
    // into a private folder once.
    static void SetUpTestSuite() {
        // This has to be a writable array, because mkdtemp replaces the six X characters in place
        // with the name it chose.
        char folder[] = "/tmp/fotowell-locales-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
        for (const char* name : LOCALES) {
            const std::string locale(name);
            // Cuts "de_DE.UTF-8" at the dot to get the source name "de_DE"; the full name remains
            // the output folder, which is what newlocale looks for.
            const std::string source = locale.substr(0, locale.find('.'));
            const std::string command = "localedef -i " + source + " -f UTF-8 " + folder_ + "/" +
                                        locale + " >/dev/null 2>&1";
            EXPECT_EQ(std::system(command.c_str()), 0) << command;
        }
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }

    // The value computed in the locale, which stays the thread's until the end.
    static std::string in_locale(const char* name, const std::function<std::string()>& compute) {
        ::setenv("LOCPATH", folder_.c_str(), 1);
        // LOCPATH is needed only while the locale is loaded, so it is removed right afterwards and
        // does not affect other lookups.
        locale_t locale = ::newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
        ::unsetenv("LOCPATH");
        EXPECT_NE(locale, static_cast<locale_t>(0)) << name;
        if (!locale)
            return "no locale";
        // uselocale changes the calling thread only, and the previous value is kept so that it can
        // be put back.
        const locale_t previous = ::uselocale(locale);
        std::string result;
        try {
            // An exception becomes part of the result instead of leaving the function, as
            // otherwise the thread would keep the locale and it would never be freed. The restore
            // also has to come before freelocale, since a locale in use must not be freed.
            result = compute();
        } catch (const std::exception& error) {
            result = std::string("error: ") + error.what();
        }
        ::uselocale(previous);
        ::freelocale(locale);
        return result;
    }

    // Static because the suite's setup and teardown are static and the tests share one folder.
    static inline std::string folder_;
};

std::string cookie_after(const std::string& set_cookie) {
    CookieJar jar;
    // The first cookie tells the outcomes apart: "kept" means the second header had no effect, "x"
    // that it was stored despite its date, and "deleted" that it removed the cookie.
    jar.set_from_header("a=kept", parse_http_url("https://www.instagram.com/"), 1.7e9);
    jar.set_from_header(set_cookie, parse_http_url("https://www.instagram.com/"), 1.7e9);
    return jar.get("a").value_or("deleted");
}

std::string date_text(std::string_view text) {
    const auto date = parse_cookie_date(text);
    // The cast to a whole number keeps decimals, and with them a locale's decimal mark, out of the
    // text.
    return date ? std::to_string(static_cast<long long>(*date)) : "unreadable";
}

// An item without fields, for filters of literals alone.
struct NoFields : FormatObject {
    std::optional<FormatValue> attribute(std::string_view) const override { return std::nullopt; }
    std::string text() const override { return "<none>"; }
};

std::string filter_answer(std::string_view filter) {
    return evaluate_filter(parse_filter(filter, {}, "nothing"), NoFields()) ? "true" : "false";
}

TEST_F(LocaleIndependenceTest, TheUsersLocaleChangesNoResult) {
    struct Case {
        const char* name;
        std::function<std::string()> compute;
        std::string expected;
    };
    // Several inputs hold a capital I (EXPIRES, IMAGE/GIF, INSTAGRAM, FRI), which Turkish rules
    // would not lower to "i". Others depend on the decimal point or on English names such as Oct,
    // which is Okt in German. The last date is one day after the one with dashes, so its expected
    // value is 86400 higher.
    const std::vector<Case> cases = {
        {"cookie date", [] { return date_text("Wed, 21 Oct 2015 07:28:00 GMT"); }, "1445412480"},
        {"cookie date with dashes", [] { return date_text("Thu, 10-Dec-2026 05:06:07 GMT"); },
         "1796879167"},
        {"cookie deleted by a past date",
         [] { return cookie_after("a=x; Expires=Thu, 01 Jan 1970 00:00:00 GMT"); }, "deleted"},
        {"attribute names in capitals",
         [] { return cookie_after("a=x; EXPIRES=Thu, 01 Jan 1970 00:00:00 GMT"); }, "deleted"},
        {"fixed point", [] { return format_real_by_spec(1234.5, ".2f"); }, "1234.50"},
        {"exponent", [] { return format_real_by_spec(0.00012, ".1e"); }, "1.2e-04"},
        {"general", [] { return format_real_by_spec(2.5, "g"); }, "2.5"},
        {"percent", [] { return format_real_by_spec(0.125, ".1%"); }, "12.5%"},
        {"filter decimals", [] { return filter_answer("0.5 < 1.25 and 1.25 < 1.5"); }, "true"},
        {"content type", [] { return content_type_extension("IMAGE/GIF"); }, ".gif"},
        {"scheme and host",
         [] {
             const UrlParts url = parse_http_url("HTTPS://WWW.INSTAGRAM.COM/x");
             return url.scheme + "://" + url.host;
         },
         "https://www.instagram.com"},
        {"http date",
         [] { return std::to_string(parse_http_date("FRI, 11 DEC 2026 05:06:07 GMT")); },
         "1796965567"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The plain run comes first, so a wrong result in general can be told from one that only a
        // locale causes.
        EXPECT_EQ(c.compute(), c.expected);
        for (const char* locale : LOCALES)
            EXPECT_EQ(in_locale(locale, c.compute), c.expected) << locale;
    }
}

}  // namespace
}  // namespace fotowellpro
