/*
 * Translates target kinds to their words and back through a single table.
 */
#include "app/target_kind.hpp"

#include "app/enum_words.hpp"

namespace fotowell::app {

namespace {

// A new kind needs a row here and a larger count, for both directions.
constexpr EnumWords<TargetKind, 3> WORDS{{
    {TargetKind::profile, "profile"},
    {TargetKind::hashtag, "hashtag"},
    {TargetKind::unsupported, "unsupported"},
}};

}  // namespace

std::string_view to_text(TargetKind kind) {
    return word_of(WORDS, kind);
}

std::optional<TargetKind> parse_target_kind(std::string_view text) {
    return value_of(WORDS, text);
}

}  // namespace fotowell::app
