/*
 * Ties a parsed filter to the kind of item it was written for. parse checks names against that
 * subject's fields and wraps the tree in a shared pointer; matches refuses the other subject
 * before handing the tree to evaluate_filter.
 */
#include "fotowellpro/engine/filter_expression.hpp"

#include "fotowellpro/engine/filter_syntax.hpp"
#include "fotowellpro/structures/item_fields.hpp"
#include "fotowellpro/structures/post.hpp"
#include "fotowellpro/structures/story_item.hpp"

namespace fotowellpro {

FilterExpression::FilterExpression(std::string text, FilterSubject subject,
                                   std::shared_ptr<const FilterNode> root)
    : text_(std::move(text)), subject_(subject), root_(std::move(root)) {}

FilterExpression FilterExpression::parse(std::string_view text, FilterSubject subject) {
    // Both lists are built once, on the first call, and initialization of a static local is safe
    // across threads.
    static const std::vector<std::string_view> post_fields = post_field_names();
    static const std::vector<std::string_view> story_item_fields = story_item_field_names();
    const bool post = subject == FilterSubject::Post;
    auto root = std::make_shared<const FilterNode>(parse_filter(
        text, post ? post_fields : story_item_fields, post ? "a post" : "a story item"));
    return FilterExpression(std::string(text), subject, std::move(root));
}

bool FilterExpression::matches(const Post& post) const {
    // The tree's field names were checked against one subject's list, so it must not be run on the
    // other.
    if (subject_ != FilterSubject::Post)
        throw InvalidArgumentException("A story-item filter cannot judge " + post.text());
    return evaluate_filter(*root_, post);
}

bool FilterExpression::matches(const StoryItem& item) const {
    if (subject_ != FilterSubject::StoryItem)
        throw InvalidArgumentException("A post filter cannot judge " + item.text());
    return evaluate_filter(*root_, item);
}

}  // namespace fotowellpro
