#pragma once

#include <stdexcept>
#include <string>

#include "fotowellpro/json.hpp"

namespace fotowellpro {

// A structure node that does not fit its kind (a missing or unknown member, a
// member of the wrong type). Deliberately not InvalidArgumentException, which
// stands for a well-formed structure that does not apply.
class MalformedStructureError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A structure that a structure file can hold: it names its kind and gives the
// node that turns back into an equal structure when loaded.
class JsonExportable {
  public:
    virtual ~JsonExportable() = default;

    // The kind written as "node_type": "Post", "Profile", "Hashtag", ...
    virtual std::string node_type() const = 0;
    // The node written under "node". Const because the handles share their
    // state: a post merges its full metadata into its own node here.
    virtual Json export_node() const = 0;

  protected:
    JsonExportable() = default;
    JsonExportable(const JsonExportable&) = default;
    JsonExportable& operator=(const JsonExportable&) = default;
};

}  // namespace fotowellpro
