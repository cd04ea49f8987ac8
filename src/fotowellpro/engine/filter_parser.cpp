/*
 * Builds the tree of a filter from its tokens. Each grammar level calls the next tighter one and
 * wraps its result when it finds its own operator, so precedence follows from the call order: `a
 * or b and not c` groups as `a or (b and (not c))`. The levels share one cursor that moves only
 * forward, while the nesting depth is passed down as an argument. Each finished node records the
 * piece of the text it came from, which evaluation quotes in its messages.
 */
#include <algorithm>

#include "fotowellpro/engine/filter_syntax.hpp"
#include "fotowellpro/engine/filter_tokens.hpp"

namespace fotowellpro {

namespace {

using Kind = FilterToken::Kind;

// Deep enough for any filter a person writes, shallow enough that a hostile
// one cannot exhaust the stack.
constexpr int kMaxNesting = 100;

// Recursive descent, loosest first: or, and, not, one comparison, operand.
class Parser {
  public:
    // The text, field list and subject are kept as views or a reference, so they must outlive the
    // parser; the finished nodes hold copies.
    Parser(std::string_view text, const std::vector<std::string_view>& fields,
           std::string_view subject)
        : text_(text), tokens_(tokenize_filter(text)), fields_(fields), subject_(subject) {}

    FilterNode run() {
        // The token list ends with an end token, so one is present even for an empty text.
        if (peek().kind == Kind::end)
            throw filter_syntax_error(text_, 0, "Empty filter");
        FilterNode root = disjunction(0);
        // A complete filter followed by ")" means that no "(" was open, which deserves a clearer
        // message than the general one below.
        if (peek().kind == Kind::right_paren)
            throw error(peek(), "Unmatched \")\"");
        if (peek().kind != Kind::end)
            throw error(peek(), "Unexpected \"" + token_text(peek()) + "\"");
        return root;
    }

  private:
    FilterNode disjunction(int depth) {
        return chain(Kind::or_, FilterNode::Kind::disjunction, [&] { return conjunction(depth); });
    }

    FilterNode conjunction(int depth) {
        return chain(Kind::and_, FilterNode::Kind::conjunction, [&] { return negation(depth); });
    }

    // Shared by `or` and `and`. A lone operand is passed on unwrapped, and `a or b or c` becomes
    // one node with three operands instead of nested pairs, so long chains add no depth to the
    // tree.
    template <class Next>
    FilterNode chain(Kind joiner, FilterNode::Kind kind, Next next) {
        const std::size_t start = peek().position;
        FilterNode first = next();
        if (peek().kind != joiner)
            return first;
        FilterNode node;
        node.kind = kind;
        node.operands.push_back(std::move(first));
        while (peek().kind == joiner) {
            ++at_;
            node.operands.push_back(next());
        }
        node.source = source_from(start);
        return node;
    }

    FilterNode negation(int depth) {
        if (peek().kind != Kind::not_)
            return comparison(depth);
        const std::size_t start = take().position;
        FilterNode node;
        node.kind = FilterNode::Kind::negation;
        // Recursion allows `not not a`, and each `not` counts toward the nesting limit. As
        // comparison lies below this level, `not a == b` means `not (a == b)`.
        node.operands.push_back(negation(nested(depth, start)));
        node.source = source_from(start);
        return node;
    }

    FilterNode comparison(int depth) {
        const std::size_t start = peek().position;
        FilterNode left = operand(depth);
        FilterOperator op;
        if (peek().kind == Kind::comparison) {
            op = take().op;
        } else if (peek().kind == Kind::in) {
            ++at_;
            op = FilterOperator::in;
        } else if (peek().kind == Kind::not_ && peek(1).kind == Kind::in) {
            at_ += 2;
            op = FilterOperator::not_in;
        } else {
            // Without an operator the operand itself is the condition, as in `not is_video`.
            return left;
        }
        FilterNode node;
        node.kind = FilterNode::Kind::comparison;
        node.op = op;
        node.operands.push_back(std::move(left));
        node.operands.push_back(operand(depth));
        // Catches `1 < x < 5` here, so that the message can suggest `and` rather than call the
        // second "<" merely unexpected.
        if (peek().kind == Kind::comparison || peek().kind == Kind::in ||
            (peek().kind == Kind::not_ && peek(1).kind == Kind::in))
            throw error(peek(), "Comparisons cannot be chained; join them with and");
        node.source = source_from(start);
        return node;
    }

    FilterNode operand(int depth) {
        // Refers into the token list, which does not change after construction, so it stays valid
        // as the cursor moves on. The "(" case needs it to point at the opening parenthesis when
        // the closing one is missing.
        const FilterToken& token = peek();
        switch (token.kind) {
            case Kind::left_paren: {
                ++at_;
                FilterNode inner = disjunction(nested(depth, token.position));
                if (peek().kind != Kind::right_paren)
                    throw error(token, "Unclosed \"(\"");
                ++at_;
                // The inner node's source leaves out the parentheses, while a comparison around it
                // starts at "(" and includes them.
                return inner;
            }
            case Kind::literal:
            case Kind::date: {
                FilterNode node;
                node.kind =
                    token.kind == Kind::date ? FilterNode::Kind::date : FilterNode::Kind::literal;
                node.value = take().value;
                node.source = token_text(token);
                return node;
            }
            case Kind::name:
                return field();
            case Kind::end:
                throw error(token, "Expected a value");
            default:
                throw error(token, "Expected a value, found \"" + token_text(token) + "\"");
        }
    }

    FilterNode field() {
        const FilterToken& name = take();
        FilterNode node;
        node.kind = FilterNode::Kind::field;
        node.field = token_text(name);
        // Only the first name is checked against the list. What follows it depends on the value
        // and is resolved during evaluation.
        if (std::find(fields_.begin(), fields_.end(), node.field) == fields_.end()) {
            std::string known;
            for (std::string_view field : fields_)
                known += (known.empty() ? "" : ", ") + std::string(field);
            // The message already ends with its place in the filter; a new error is made so that
            // the list of fields can follow it.
            throw FilterSyntaxError(
                std::string(error(name, "Unknown field \"" + node.field + "\"").what()) +
                "; the fields of " + std::string(subject_) + " are " + known);
        }
        for (;;) {
            if (peek().kind == Kind::dot) {
                ++at_;
                // Words such as `in` and `not` have token kinds of their own and are refused here,
                // so `a.in` is an error.
                if (peek().kind != Kind::name)
                    throw error(peek(), "Expected a name after \".\"");
                node.accessors.push_back(
                    {PatternAccessor::Kind::attribute, token_text(take()), false});
            } else if (peek().kind == Kind::left_bracket) {
                ++at_;
                // The bracket's content is read by index(), which leaves the cursor on what should
                // be "]".
                node.accessors.push_back(index());
                if (peek().kind != Kind::right_bracket)
                    throw error(peek(), "Expected \"]\"");
                ++at_;
            } else {
                break;
            }
        }
        node.source = source_from(name.position);
        return node;
    }

    // "[0]" counts from the start of a list or text; "['key']" names an item.
    PatternAccessor index() {
        const FilterToken& token = peek();
        if (token.kind == Kind::literal && token.value.kind() == FormatValue::Kind::text) {
            ++at_;
            return {PatternAccessor::Kind::index, token.value.as_text(), false};
        }
        // The tokenizer reads "-1" as an integer, so negative indexes must be refused here. The
        // number is written out anew: `[007]` gives the key "7". The final flag tells `[0]` (true)
        // from `['0']` (false).
        if (token.kind == Kind::literal && token.value.kind() == FormatValue::Kind::integer &&
            token.value.as_integer() >= 0)
            return {PatternAccessor::Kind::index, std::to_string(take().value.as_integer()), true};
        throw error(token, "Expected an index of digits or a quoted key");
    }

    // Parentheses and `not` count together. Depths run from 0 to kMaxNesting, so 100 levels are
    // accepted and the 101st throws.
    int nested(int depth, std::size_t position) const {
        if (depth >= kMaxNesting)
            throw filter_syntax_error(text_, position, "Nested too deeply");
        return depth + 1;
    }

    const FilterToken& peek(std::size_t ahead = 0) const {
        // Clamped to the final end token, so looking ahead near the end sees `end` rather than
        // reading past the vector.
        return tokens_[std::min(at_ + ahead, tokens_.size() - 1)];
    }
    // Has no bounds check: call it only after peek has shown a token other than `end`. The direct
    // increments of at_ follow the same rule, which keeps the cursor from passing the end token.
    const FilterToken& take() { return tokens_[at_++]; }

    std::string token_text(const FilterToken& token) const {
        return std::string(text_.substr(token.position, token.length));
    }
    // The text from `start` to the end of the last token taken.
    std::string source_from(std::size_t start) const {
        // At least one token must have been taken. Ending at that token leaves trailing spaces out
        // of the source.
        const FilterToken& last = tokens_[at_ - 1];
        return std::string(text_.substr(start, last.position + last.length - start));
    }
    FilterSyntaxError error(const FilterToken& token, const std::string& what) const {
        return filter_syntax_error(text_, token.position, what);
    }

    std::string_view text_;
    std::vector<FilterToken> tokens_;
    std::size_t at_ = 0;
    const std::vector<std::string_view>& fields_;
    std::string_view subject_;
};

}  // namespace

FilterNode parse_filter(std::string_view text, const std::vector<std::string_view>& fields,
                        std::string_view subject) {
    return Parser(text, fields, subject).run();
}

}  // namespace fotowellpro
