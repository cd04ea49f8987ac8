#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fotowellpro {

// Sends requests for https://host/... to another origin (a local fake in
// tests) while every layer above keeps seeing the canonical address. Written
// as "host=origin;host=origin", as in FOTOWELL_HOST_MAP.
class HostMap {
  public:
    HostMap() = default;
    static HostMap parse(std::string_view text);

    void add(std::string host, std::string origin);
    bool empty() const { return entries_.empty(); }

    // https://host/path?query -> origin/path?query; other addresses unchanged.
    std::string map(std::string_view canonical_url) const;
    // The reverse, for Location values: origin/... -> https://host/...
    std::string unmap(std::string_view actual_url) const;

  private:
    std::vector<std::pair<std::string, std::string>> entries_;  // host (lower case), origin
};

}  // namespace fotowellpro
