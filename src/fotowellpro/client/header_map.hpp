#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fotowellpro {

// Header names compare without regard to case; setting "referer" replaces
// "Referer" in place and the last-written spelling is the one sent. Entries keep
// the order in which their names first appeared.
class HeaderMap {
  public:
    using Entry = std::pair<std::string, std::string>;

    HeaderMap() = default;
    HeaderMap(std::initializer_list<Entry> entries);

    void set(std::string_view name, std::string_view value);
    std::optional<std::string> get(std::string_view name) const;
    bool contains(std::string_view name) const;
    // Returns whether the header was present.
    bool erase(std::string_view name);
    // Sets every entry of other, in its order.
    void update(const HeaderMap& other);
    void clear() { entries_.clear(); }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    bool operator==(const HeaderMap&) const = default;

  private:
    std::vector<Entry>::iterator find(std::string_view name);
    std::vector<Entry>::const_iterator find(std::string_view name) const;

    std::vector<Entry> entries_;
};

bool iequals(std::string_view a, std::string_view b);

}  // namespace fotowellpro
