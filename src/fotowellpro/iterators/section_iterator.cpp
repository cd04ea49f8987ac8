/*
 * Walks paged section data with one page in data_ and two indexes into it: page_index_ picks the
 * section, section_index_ the media inside it. next_media() moves both forward and, once the
 * sections run out, has query() fetch the page named by the held page's cursor.
 */
#include "fotowellpro/iterators/section_iterator.hpp"

#include "fotowellpro/client/context.hpp"

namespace fotowellpro {

SectionWalk::SectionWalk(FotowellProContext& context, SectionsExtractor sections_extractor,
                         std::string query_path, std::optional<Json> first_data)
    : context_(&context),
      sections_extractor_(std::move(sections_extractor)),
      query_path_(std::move(query_path)) {
    if (first_data && !first_data->is_null() && !first_data->empty())
        data_ = std::move(*first_data);
    else
        data_ = query(std::nullopt);
}

Json SectionWalk::query(const std::optional<std::string>& max_id) {
    Json params = Json::object();
    params["__a"] = 1;
    params["__d"] = "dis";
    if (max_id)
        params["max_id"] = *max_id;
    return sections_extractor_(context_->get_json(query_path_, params));
}

const Json* SectionWalk::next_media() {
    for (;;) {
        const Json& sections = data_.at("sections");
        while (page_index_ < sections.size()) {
            const Json& medias = sections[page_index_].at("layout_content").at("medias");
            if (section_index_ >= medias.size()) {
                // An empty row: nothing to hand out, and nothing to read past.
                section_index_ = 0;
                ++page_index_;
                continue;
            }
            const Json& media = medias[section_index_].at("media");
            if (++section_index_ == medias.size()) {
                section_index_ = 0;
                ++page_index_;
            }
            return &media;
        }
        const Json& more = data_.at("more_available");
        // Anything but a boolean true ends the walk, null included.
        if (!more.is_boolean() || !more.get<bool>())
            return nullptr;
        const Json& cursor = data_.at("next_max_id");
        std::optional<std::string> max_id;
        // A cursor that is not a string goes out as its JSON text, so the number 17 becomes "17".
        if (!cursor.is_null())
            max_id = cursor.is_string() ? cursor.get<std::string>() : to_json_compact(cursor);
        // Fetched before any member changes: when the query throws, the used-up page stays in
        // place and the next call asks for the same page again.
        Json next_page = query(max_id);
        page_index_ = 0;
        section_index_ = 0;
        data_ = std::move(next_page);
    }
}

}  // namespace fotowellpro
