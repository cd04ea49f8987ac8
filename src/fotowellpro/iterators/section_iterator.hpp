#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "fotowellpro/json.hpp"

namespace fotowellpro {

class FotowellProContext;

// The walk over pages of "sections" (a hashtag's top and recent posts, a
// location's posts), media by media, one page held at a time. A section whose
// "medias" list is empty is skipped. A page without "sections", or one without
// "more_available" once its sections are used up, throws Json's out_of_range.
class SectionWalk {
  public:
    using SectionsExtractor = std::function<Json(const Json& response)>;

    // Without usable first_data (absent, null or empty) the first page is
    // fetched here.
    SectionWalk(FotowellProContext& context, SectionsExtractor sections_extractor,
                std::string query_path, std::optional<Json> first_data);

    // The next "media" mapping, or nullptr at the end; valid until the next call.
    const Json* next_media();

  private:
    Json query(const std::optional<std::string>& max_id);

    FotowellProContext* context_;
    SectionsExtractor sections_extractor_;
    std::string query_path_;
    Json data_;
    std::size_t page_index_ = 0;
    std::size_t section_index_ = 0;
};

// SectionWalk with each media mapping wrapped into an Item. Unlike a node
// iterator it has no frozen state, so no resume file is ever kept for it.
template <class Item>
class SectionIterator {
  public:
    using SectionsExtractor = SectionWalk::SectionsExtractor;
    using MediaWrapper = std::function<Item(const Json& media)>;

    SectionIterator(FotowellProContext& context, SectionsExtractor sections_extractor,
                    MediaWrapper media_wrapper, std::string query_path,
                    std::optional<Json> first_data = std::nullopt)
        : walk_(context, std::move(sections_extractor), std::move(query_path),
                std::move(first_data)),
          media_wrapper_(std::move(media_wrapper)) {}

    // The next item, absent at the end.
    std::optional<Item> next() {
        const Json* media = walk_.next_media();
        if (media == nullptr)
            return std::nullopt;
        return media_wrapper_(*media);
    }

  private:
    SectionWalk walk_;
    MediaWrapper media_wrapper_;
};

}  // namespace fotowellpro
