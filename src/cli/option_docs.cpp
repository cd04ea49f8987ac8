/*
 * Builds three texts from the one table that describe_options() returns: a roff manual page, a
 * bash script and a zsh script. An option's placeholder and value_optional decide its form in
 * each: no placeholder means a plain switch, FILE or PATH means file names are completed, and an
 * optional value has to be joined to the name with "=". The helpers above the public functions do
 * the quoting each format needs, so help texts can stay plain in the table.
 */
#include "cli/option_docs.hpp"

#include <cctype>
#include <stdexcept>

#include "app/app_info.hpp"
#include "cli/command_options.hpp"

namespace fotowell::cli {
namespace {

bool takes_file(const OptionDescription& option) {
    return option.placeholder == "FILE" || option.placeholder == "PATH";
}

// The search goes on behind the inserted text, so a replacement containing the marker is not
// replaced again. The marker must not be empty, or the loop would not end.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string roff_text(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '\\' ? std::string("\\e") : std::string(1, c);
    // A line starting with a dot or an apostrophe would be taken as a roff request; the zero-width
    // \& in front prevents that. Only the start of the text is checked, so it has to be a single
    // line.
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out.insert(0, "\\&");
    return out;
}

// Minus signs, so that the names can be searched for and copied.
std::string roff_option(const std::string& name) {
    std::string out;
    for (char c : name)
        out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

std::string sentence(std::string text) {
    // The cast matters: toupper is undefined for negative char values.
    if (!text.empty())
        text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    return text + ".";
}

// An option --name with placeholder FILE gives \fB\-\-name\fR \fIFILE\fR, or [=\fIFILE\fR] right
// behind the name when the value is optional.
std::string roff_options() {
    std::string out;
    for (const OptionDescription& option : describe_options()) {
        out += ".TP\n\\fB" + roff_option(option.name) + "\\fR";
        if (option.value_optional)
            out += "[=\\fI" + option.placeholder + "\\fR]";
        else if (!option.placeholder.empty())
            out += " \\fI" + option.placeholder + "\\fR";
        out += "\n" + roff_text(sentence(option.help)) + "\n";
    }
    return out;
}

// Inside a single-quoted zsh word, as an _arguments description.
std::string zsh_description(const std::string& text) {
    std::string out;
    for (char c : text) {
        // A quote cannot be escaped inside single quotes: the word is closed, an escaped quote
        // added, and the word reopened. The characters in the next branch would otherwise end the
        // description or a field of the specification.
        if (c == '\'')
            out += "'\\''";
        else if (c == '[' || c == ']' || c == ':' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out;
}

// Names joined by "|", the form of a bash case pattern; empty if no option is wanted.
std::string joined_names(bool (*wanted)(const OptionDescription&)) {
    std::string out;
    for (const OptionDescription& option : describe_options())
        if (wanted(option))
            out += (out.empty() ? "" : "|") + option.name;
    return out;
}

}  // namespace

std::string manual_page(const std::string& page_template) {
    if (page_template.find("@OPTIONS@\n") == std::string::npos)
        throw std::invalid_argument("the page has no line \"@OPTIONS@\"");
    std::string page = page_template;
    // The marker takes its newline along, and the last option's entry ends with one, so the
    // following line of the page still starts a line. Versions come second, so that marker is
    // filled in within help texts too.
    replace_all(page, "@OPTIONS@\n", roff_options());
    replace_all(page, "@VERSION@", app::APP_VERSION);
    return page;
}

// For "--name=ab" the script sees cur "ab", prev "=" and before "--name". With nothing typed after
// "=", the current word is "=" itself, so the words are shifted by one to reach the same state.
std::string bash_completion() {
    std::string names;
    for (const OptionDescription& option : describe_options())
        names += (names.empty() ? "" : " ") + option.name;
    const std::string any_file =
        joined_names([](const OptionDescription& o) { return takes_file(o); });
    // An optional value is read only after "=", so the word following such an option is not its
    // value and gets no file names here.
    const std::string next_word_file =
        joined_names([](const OptionDescription& o) { return takes_file(o) && !o.value_optional; });
    // These options consume the next word too, but there is nothing to suggest for it, so their
    // arm returns with no completions.
    const std::string next_word_other = joined_names([](const OptionDescription& o) {
        return !o.placeholder.empty() && !o.value_optional && !takes_file(o);
    });
    // One arm of a case; none for no names, which would not parse.
    const auto arm = [](const char* indent, const std::string& pattern, const std::string& body) {
        return pattern.empty() ? std::string() : indent + pattern + ")\n" + body;
    };
    // mapfile makes one entry of each line, which keeps file names with spaces whole.
    const std::string files = "        mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n";
    // Readline splits "--name=VALUE" into "--name", "=" and "VALUE".
    return "# bash completion for fotowellpro                          -*- shell-script -*-\n"
           "_fotowellpro() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev= before=\n"
           "    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
           "    ((COMP_CWORD > 1)) && before=${COMP_WORDS[COMP_CWORD - 2]}\n"
           "    COMPREPLY=()\n"
           "    if [[ $cur == = ]]; then\n"
           "        before=$prev prev=$cur cur=\n"
           "    fi\n"
           "    if [[ $prev == = ]]; then\n"
           "        case $before in\n" +
           arm("        ", any_file, "    " + files + "            ;;\n") +
           "        esac\n"
           "        return 0\n"
           "    fi\n"
           "    case $prev in\n" +
           arm("    ", next_word_file, files + "        return 0 ;;\n") +
           arm("    ", next_word_other, "        return 0 ;;\n") +
           "    esac\n"
           "    if [[ $cur == -* ]]; then\n"
           "        mapfile -t COMPREPLY < <(compgen -W \"" +
           names +
           "\" -- \"$cur\")\n"
           "    fi\n"
           "    return 0\n"
           "}\n"
           "complete -o filenames -F _fotowellpro fotowellpro\n";
}

std::string zsh_completion() {
    std::string out =
        "#compdef fotowellpro\n"
        "# zsh completion for fotowellpro\n"
        "_arguments -S \\\n";
    for (const OptionDescription& option : describe_options()) {
        out += "  '" + option.name;
        // "=-" accepts the value only in the same word, after "="; a plain "=" also accepts it as
        // the next word.
        if (option.value_optional)
            out += "=-";
        else if (!option.placeholder.empty())
            out += "=";
        out += "[" + zsh_description(option.help) + "]";
        // A double colon marks the value as optional. A FILE option ends in ":FILE:_files"; other
        // values get a blank action, which shows the placeholder but offers no matches.
        if (!option.placeholder.empty())
            out += std::string(option.value_optional ? "::" : ":") + option.placeholder + ":" +
                   (takes_file(option) ? "_files" : " ");
        out += "' \\\n";
    }
    // The last specification, for all remaining words, has no trailing backslash and so ends the
    // command.
    return out + "  '*:target: '\n";
}

}  // namespace fotowell::cli
