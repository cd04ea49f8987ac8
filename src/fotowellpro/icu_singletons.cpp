#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>

#include <memory>

#include "fotowellpro/icu_string.hpp"

namespace fotowellpro::icu_text {
namespace {

// Failures are left for the real use to report with its own message.
bool make_all() {
    UErrorCode status = U_ZERO_ERROR;
    icu::Normalizer2::getNFCInstance(status);
    status = U_ZERO_ERROR;
    icu::Normalizer2::getNFKCInstance(status);
    // Not through from_utf8: that waits for this very initialisation.
    icu::UnicodeString sample = icu::UnicodeString::fromUTF8("\xc4\xb0\xce\xa3 x_1");
    sample.toLower(icu::Locale::getRoot());
    // The property sets python's \w, \d and \s are translated to, and the
    // static sets of the regular expression engine with a match run.
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
        icu::UnicodeString(u"(?<=[\\p{L}\\p{N}_])[\\p{Nd}][\\t-\\r\\x{20}]?\\b"), UREGEX_UNIX_LINES,
        status));
    if (pattern && U_SUCCESS(status)) {
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(sample, status));
        if (matcher && U_SUCCESS(status))
            matcher->find(status);
    }
    return true;
}

}  // namespace

void make_singletons() {
    static const bool made = make_all();
    (void)made;
}

}  // namespace fotowellpro::icu_text
