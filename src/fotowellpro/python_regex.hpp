#pragma once

// Regular expressions written in python3 syntax, run by ICU with python3's
// meaning of the character classes: \w is a Unicode letter, a Unicode number or
// "_" (or [A-Za-z0-9_] with WordChars::ascii), \d a decimal digit, \s the white
// space of str.isspace, \b and \B follow \w, and "." and "$" treat only "\n" as a
// line end. Patterns are translated once when compiled; (?P<name>...) and
// (?P=name) are accepted. Texts are UTF-8 (invalid bytes read as U+FFFD).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fotowellpro {

struct RegexMatch {
    // Index 0 is the whole match; a group that took no part is absent.
    std::vector<std::optional<std::string>> groups;

    // The group's text, empty when it took no part (as python's findall gives it).
    std::string group(size_t index) const { return groups.at(index).value_or(""); }
};

class PythonRegex {
  public:
    enum class WordChars { unicode, ascii };

    // Throws std::invalid_argument naming the position of a malformed pattern.
    explicit PythonRegex(std::string_view pattern, WordChars word_chars = WordChars::unicode);

    // re.findall for one group: that group's text of every non-overlapping match,
    // left to right (group 0 is the whole match).
    std::vector<std::string> find_all_groups(std::string_view text, size_t group = 0) const;
    // re.search: the first match anywhere.
    std::optional<RegexMatch> search(std::string_view text) const;
    // re.fullmatch: a match of the whole text.
    std::optional<RegexMatch> full_match(std::string_view text) const;
    // re.sub: every match replaced by the template, where \1 to \99, \g<n> and
    // \g<name> insert a group (empty when it took no part), \\ a backslash and
    // \n, \r, \t a line feed, carriage return and tab.
    std::string sub(std::string_view text, std::string_view replacement) const;

    // The ICU form of a python pattern; exposed for tests.
    static std::string translate(std::string_view pattern, WordChars word_chars);

  private:
    struct Compiled;
    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace fotowellpro
