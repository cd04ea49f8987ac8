/*
 * Turns INI text into an ordered list of sections, each an ordered list of keys and values, and
 * back into text. parse() walks the lines once, collects the value lines of each key aside and
 * joins them at the end; render() indents continued lines so that parse() reads them as such.
 * Names are found by linear search and exact match, so get() and set() need a lower-case key to
 * meet one that was parsed. Comments are not stored and are gone after a round trip.
 */
#include "fotowellpro/engine/ini_document.hpp"

#include <algorithm>

#include "fotowellpro/text.hpp"

namespace fotowellpro {
namespace {

// Lines as a text-mode reader splits them: at LF, CR LF or a lone CR.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        lines.push_back(text.substr(start, i - start));
        // Steps over the LF of a CR LF pair, which would otherwise count as an extra blank line
        // and shift the line numbers in errors.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // Text ending in a line break gives no empty last line: "a\n" is one line.
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

std::size_t indent_of(std::string_view line) {
    const std::string_view stripped = strip_space(line);
    // strip_space returns a view into the same line, so the distance between the two starts is the
    // number of leading space bytes.
    return stripped.empty() ? 0 : static_cast<std::size_t>(stripped.data() - line.data());
}

[[noreturn]] void fail(std::size_t line_number, std::string_view what, std::string_view line) {
    throw IniParseError("Line " + std::to_string(line_number) + ": " + std::string(what) + ": " +
                        std::string(line));
}

// Serves sections and entries alike, as both are pairs with the name first. List may be const,
// which then gives a const iterator.
template <class List>
auto find_named(List& list, std::string_view name) {
    return std::find_if(list.begin(), list.end(),
                        [name](const auto& entry) { return entry.first == name; });
}

std::string rstrip_space(std::string_view text) {
    const std::string_view stripped = strip_space(text);
    // Cuts after the last non-space byte but keeps leading space: in "  a " the stripped part
    // starts at 2 and is 1 long, so 3 bytes stay.
    return std::string(
        text.substr(0, stripped.empty() ? 0 : stripped.data() - text.data() + stripped.size()));
}

}  // namespace

IniDocument IniDocument::parse(std::string_view text) {
    IniDocument document;
    // The value lines of the key being read, joined at the end.
    std::vector<std::vector<std::string>> values;
    Entries* section = nullptr;
    // The key whose value lines are being read, by its place in values.
    std::optional<std::size_t> value;
    std::size_t indent_level = 0;
    std::size_t line_number = 0;
    for (std::string_view line : split_lines(text)) {
        ++line_number;
        const std::string_view stripped = strip_space(line);
        const bool comment = stripped.starts_with('#') || stripped.starts_with(';');
        // A comment between the lines of a value is skipped without ending that value.
        if (stripped.empty() || comment) {
            // A blank line may belong to a value continued below it.
            if (!comment && value)
                values[*value].emplace_back();
            continue;
        }
        const std::size_t indent = indent_of(line);
        // Anything indented deeper than the key's own line continues its value, even if it looks
        // like a header or a key: below "a = 1", the line "  b = 2" becomes the second line of a.
        if (value && indent > indent_level) {
            values[*value].emplace_back(stripped);
            continue;
        }
        indent_level = indent;
        const std::size_t close = stripped.rfind(']');
        // The last bracket closes the name, so "[a]b]" names "a]b" and text after it is ignored. A
        // position of at least 2 demands a name; "[]" goes on to be read as a key line.
        if (stripped.starts_with('[') && close != std::string_view::npos && close >= 2) {
            const std::string name(stripped.substr(1, close - 1));
            if (document.has_section(name))
                fail(line_number, "section repeated", line);
            // Adding a section may move the others in memory, but the old pointer is replaced in
            // the same step and so is not used again.
            section = &document.add_section(name);
            // Without this, an indented line below the header would be added to the previous
            // section's last key.
            value.reset();
            continue;
        }
        if (!section)
            fail(line_number, "no section header before", line);
        // The first delimiter splits the line: "a = b:c" is key "a" with value "b:c". With no
        // delimiter the whole line is taken as the key until the check below refuses it.
        const std::size_t delimiter = stripped.find_first_of("=:");
        const std::string key =
            unicode_lower(rstrip_space(stripped.substr(0, std::min(delimiter, stripped.size()))));
        if (delimiter == std::string_view::npos || key.empty())
            fail(line_number, "not a key and value", line);
        if (find_named(*section, key) != section->end())
            fail(line_number, "key repeated", line);
        // The entry holds its place with an empty value; its text goes to values in the same
        // order, which the loop at the end relies on.
        section->emplace_back(key, "");
        value = values.size();
        values.push_back({std::string(strip_space(stripped.substr(delimiter + 1)))});
    }
    // Sections cannot be reopened, so the keys came in document order.
    std::size_t next = 0;
    for (auto& [name, entries] : document.sections_)
        for (auto& entry : entries) {
            std::string joined;
            for (std::size_t i = 0; i < values[next].size(); ++i)
                joined += (i ? "\n" : "") + values[next][i];
            // Blank lines at the end of a value fall away here, while inner ones stay: "a", "",
            // "b", "" becomes "a\n\nb". A value starting on the line below its key keeps a leading
            // line feed.
            entry.second = rstrip_space(joined);
            ++next;
        }
    return document;
}

std::string IniDocument::render() const {
    std::string out;
    for (const auto& [name, entries] : sections_) {
        out += "[" + name + "]\n";
        for (const auto& [key, value] : entries) {
            std::string continued;
            // The tab makes the next line deeper than its key, which is written without indent, so
            // parse() takes it as a continuation.
            for (char c : value)
                continued += c == '\n' ? std::string("\n\t") : std::string(1, c);
            out += key + " = " + continued + "\n";
        }
        out += "\n";
    }
    return out;
}

bool IniDocument::has_section(std::string_view name) const {
    return find_named(sections_, name) != sections_.end();
}

// The pointer leads into the section list and may dangle once a section is added or removed.
const IniDocument::Entries* IniDocument::section(std::string_view name) const {
    const auto found = find_named(sections_, name);
    return found == sections_.end() ? nullptr : &found->second;
}

// Returns the existing entries untouched when the name is known. The reference holds only until
// sections are next added or removed.
IniDocument::Entries& IniDocument::add_section(const std::string& name) {
    auto found = find_named(sections_, name);
    if (found != sections_.end())
        return found->second;
    return sections_.emplace_back(name, Entries{}).second;
}

void IniDocument::remove_section(std::string_view name) {
    const auto found = find_named(sections_, name);
    if (found != sections_.end())
        sections_.erase(found);
}

// A missing section and a missing key both give nullopt; a key stored with no text gives an empty
// string.
std::optional<std::string> IniDocument::get(std::string_view name, std::string_view key) const {
    const Entries* entries = section(name);
    if (!entries)
        return std::nullopt;
    const auto found = find_named(*entries, key);
    return found == entries->end() ? std::nullopt : std::optional<std::string>(found->second);
}

void IniDocument::set(const std::string& name, const std::string& key, const std::string& value) {
    Entries& entries = add_section(name);
    auto found = find_named(entries, key);
    if (found != entries.end())
        found->second = value;
    else
        entries.emplace_back(key, value);
}

}  // namespace fotowellpro
