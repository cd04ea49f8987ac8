#include "fotowellpro/c_locale.hpp"

namespace fotowellpro {
namespace {

locale_t c_locale() {
    // Made once and kept for the life of the process.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

}  // namespace

CLocaleScope::CLocaleScope() : previous_(uselocale(c_locale())) {}

CLocaleScope::~CLocaleScope() {
    uselocale(previous_);
}

}  // namespace fotowellpro
