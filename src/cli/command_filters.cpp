/*
 * Compiles the two filter options into predicates before a run starts, so that a bad expression is
 * reported as a usage error and not in the middle of a download.
 */
#include "cli/command_filters.hpp"

#include "fotowellpro/engine/filter_expression.hpp"

namespace fotowell::cli {
namespace {

using fotowellpro::FilterExpression;
using fotowellpro::FilterSubject;

// Rethrows the syntax error as UsageError with the option's name in front, which tells the user
// which of the two expressions is wrong.
FilterExpression parse(const std::string& option, const std::string& text, FilterSubject subject) {
    try {
        return FilterExpression::parse(text, subject);
    } catch (const fotowellpro::FilterSyntaxError& error) {
        throw UsageError(option + ": " + error.what());
    }
}

}  // namespace

CommandFilters compile_filters(const CommandOptions& options) {
    CommandFilters filters;
    if (options.post_filter) {
        const FilterExpression filter =
            parse("--post-filter", *options.post_filter, FilterSubject::Post);
        // The filter is captured by copy, since the predicate outlives this block.
        filters.post = [filter](const fotowellpro::Post& post) { return filter.matches(post); };
    }
    if (options.storyitem_filter) {
        const FilterExpression filter =
            parse("--storyitem-filter", *options.storyitem_filter, FilterSubject::StoryItem);
        filters.storyitem = [filter](const fotowellpro::StoryItem& item) {
            return filter.matches(item);
        };
    }
    return filters;
}

}  // namespace fotowell::cli
