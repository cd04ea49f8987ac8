#pragma once

// A sequence whose elements are made (and whose requests are sent) only as
// the caller walks it; errors surface at the element that needs them.

#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace fotowellpro {

template <class T>
class LazySequence {
  public:
    // Returns the next element, or absent at the end.
    using Next = std::function<std::optional<T>()>;

    explicit LazySequence(Next next) : next_(std::move(next)) {}

    static LazySequence empty() {
        return LazySequence([] { return std::optional<T>(); });
    }
    static LazySequence of(std::vector<T> values) {
        auto held = std::make_shared<std::vector<T>>(std::move(values));
        auto position = std::make_shared<std::size_t>(0);
        return LazySequence([held, position]() -> std::optional<T> {
            if (*position >= held->size())
                return std::nullopt;
            return (*held)[(*position)++];
        });
    }

    // Once it has signalled the end, it keeps doing so.
    std::optional<T> next() {
        if (ended_)
            return std::nullopt;
        auto value = next_();
        if (!value)
            ended_ = true;
        return value;
    }

    // The remaining elements.
    std::vector<T> to_vector() {
        std::vector<T> values;
        while (auto value = next())
            values.push_back(std::move(*value));
        return values;
    }

    class iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = T*;
        using reference = T&;

        iterator() = default;
        explicit iterator(LazySequence* sequence) : sequence_(sequence) { advance(); }
        T& operator*() { return *current_; }
        T* operator->() { return &*current_; }
        iterator& operator++() {
            advance();
            return *this;
        }
        bool operator==(const iterator& other) const { return !current_ && !other.current_; }

      private:
        void advance() { current_ = sequence_->next(); }
        LazySequence* sequence_ = nullptr;
        std::optional<T> current_;
    };

    iterator begin() { return iterator(this); }
    iterator end() { return iterator(); }

  private:
    Next next_;
    bool ended_ = false;
};

}  // namespace fotowellpro
