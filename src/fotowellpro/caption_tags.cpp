/*
 * Collects the hashtags and mentions of a caption, lower-cased and without their # or @, as group
 * 1 of each match.
 */
#include "fotowellpro/caption_tags.hpp"

#include "fotowellpro/python_regex.hpp"
#include "fotowellpro/text.hpp"

namespace fotowellpro {

std::vector<std::string> extract_hashtags(const std::optional<std::string>& text) {
    static const PythonRegex hashtag(R"((?:#)((?:\w){1,150}))");
    if (!text || text->empty())
        return {};
    return hashtag.find_all_groups(unicode_lower(*text), 1);
}

std::vector<std::string> extract_mentions(const std::optional<std::string>& text) {
    static const PythonRegex mention(
        R"((?:^|[^\w\n]|_)(?:@)(\w(?:(?:\w|(?:\.(?!\.))){0,28}(?:\w))?))",
        PythonRegex::WordChars::ascii);
    if (!text || text->empty())
        return {};
    return mention.find_all_groups(unicode_lower(*text), 1);
}

}  // namespace fotowellpro
