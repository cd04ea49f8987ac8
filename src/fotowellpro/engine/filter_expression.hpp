#pragma once

// Post and story-item filters: a small expression language over the fields
// that naming patterns can use, such as
//   likes >= 100 and not is_video and 'cats' in caption_hashtags
// docs/filters.md describes the language.

#include <memory>
#include <string>
#include <string_view>

#include "fotowellpro/exceptions.hpp"

namespace fotowellpro {

class Post;
class StoryItem;
struct FilterNode;

enum class FilterSubject { Post, StoryItem };

// A filter that is malformed or names a field its subject does not have; the
// message says what and at which column.
class FilterSyntaxError : public InvalidArgumentException {
  public:
    explicit FilterSyntaxError(const std::string& message = "")
        : InvalidArgumentException(message) {}
    const char* type_name() const noexcept override { return "FilterSyntaxError"; }
};

// A filter that cannot judge one item: it compares values of different kinds,
// orders a field without a value, or reads past what a value holds. An engine
// error, so the download loops report the item and go on.
class FilterEvaluationError : public FotowellProException {
  public:
    explicit FilterEvaluationError(const std::string& message = "")
        : FotowellProException(message) {}
    const char* type_name() const noexcept override { return "FilterEvaluationError"; }
};

// A parsed filter. Copies share the parsed tree, which is never changed, so
// copies may be used from several threads.
class FilterExpression {
  public:
    // Throws FilterSyntaxError for a syntax error or an unknown field.
    static FilterExpression parse(std::string_view text, FilterSubject subject);

    // Whether the item passes. Throws FilterEvaluationError when the filter
    // cannot judge the item, and passes on the errors of the item's accessors
    // (which may fetch data). A filter parsed for the other subject throws
    // InvalidArgumentException.
    bool matches(const Post& post) const;
    bool matches(const StoryItem& item) const;

    const std::string& text() const { return text_; }
    FilterSubject subject() const { return subject_; }

  private:
    FilterExpression(std::string text, FilterSubject subject,
                     std::shared_ptr<const FilterNode> root);

    std::string text_;
    FilterSubject subject_;
    std::shared_ptr<const FilterNode> root_;
};

}  // namespace fotowellpro
