#pragma once

#include <locale.h>

namespace fotowellpro {

// Runs the enclosed C library calls of this thread in the C locale. The
// desktop program sets the user's locale for its windows, and the engine shares
// that process: month names, decimal points and character classes of the
// service's data must not follow it.
class CLocaleScope {
  public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

  private:
    locale_t previous_;
};

}  // namespace fotowellpro
