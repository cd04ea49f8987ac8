#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "app/http_json.hpp"

namespace fotowell::app {

// The downloaded posts of the default download folder, grouped by post for
// the library view: read-only, one request per page of a folder.
class LibraryController {
  public:
    static constexpr std::size_t MAX_PAGE = 200;

    explicit LibraryController(std::filesystem::path download_dir);

    // Every folder that holds posts, named as the file listing names them,
    // with its number of posts.
    Json folders() const;
    // One page of a folder's posts, newest first; `query` keeps the posts
    // whose caption holds it, ignoring case. Texts as they come in the query.
    Json posts(const std::string& folder, const std::string& offset, const std::string& limit,
               const std::string& query) const;

  private:
    std::filesystem::path download_dir_;
};

}  // namespace fotowell::app
