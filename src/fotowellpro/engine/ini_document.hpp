#pragma once

// A small INI document read and written the way python's configparser does
// with its defaults (minus interpolation), so that a file edited by hand or by
// other tools reads the same here as there.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fotowellpro/exceptions.hpp"

namespace fotowellpro {

// A file that is not valid INI; the message names the line.
class IniParseError : public Error {
  public:
    explicit IniParseError(const std::string& message) : Error(message) {}
    const char* type_name() const noexcept override { return "IniParseError"; }
};

class IniDocument {
  public:
    using Entries = std::vector<std::pair<std::string, std::string>>;

    // Section names keep their case; keys are lower-cased, values stripped,
    // continuation lines joined with line feeds. Lines starting with "#" or
    // ";" are comments. Throws IniParseError for a key outside a section, a
    // line that is neither header nor "key = value" (or "key: value"), and a
    // repeated section or key.
    static IniDocument parse(std::string_view text);

    // Every section in order as "[name]", its "key = value" lines in order of
    // first setting, and an empty line.
    std::string render() const;

    bool has_section(std::string_view section) const;
    const Entries* section(std::string_view section) const;
    // Adds the section at the end when it is missing.
    Entries& add_section(const std::string& section);
    void remove_section(std::string_view section);
    std::optional<std::string> get(std::string_view section, std::string_view key) const;
    // A new key goes after the section's others; an existing one keeps its place.
    void set(const std::string& section, const std::string& key, const std::string& value);

  private:
    std::vector<std::pair<std::string, Entries>> sections_;
};

}  // namespace fotowellpro
