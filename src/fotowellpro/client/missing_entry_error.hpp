#pragma once

#include <string>

#include "fotowellpro/exceptions.hpp"

namespace fotowellpro {

// A mapping lacks an entry the caller cannot do without (a cookie, a field of
// an answer). Outside the engine tree on purpose: a malformed answer is not
// something a log-and-carry-on handler should quietly skip.
class MissingEntryError : public Error {
  public:
    explicit MissingEntryError(std::string entry)
        : Error("Missing entry \"" + entry + "\"."), entry_(std::move(entry)) {}
    const char* type_name() const noexcept override { return "MissingEntryError"; }
    const std::string& entry() const noexcept { return entry_; }

  private:
    std::string entry_;
};

}  // namespace fotowellpro
