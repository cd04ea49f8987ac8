#pragma once

// Reading the service's answers: entries that must be there, and values as
// they print in messages.

#include <string>

#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/json.hpp"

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

// mapping[name]; throws MissingEntryError when mapping is no object or lacks it.
const Json& required_entry(const Json& mapping, const char* name);

// A value as the service's own tools print it: text as it is, null as
// "None", booleans as "True" and "False", anything else as compact JSON.
std::string printable_value(const Json& value);

}  // namespace fotowellpro
