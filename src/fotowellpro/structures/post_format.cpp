#include "fotowellpro/structures/format_values.hpp"
#include "fotowellpro/structures/post.hpp"

namespace fotowellpro {

std::optional<FormatValue> Post::attribute(std::string_view name) const {
    using V = FormatValue;
    if (name == "shortcode")
        return V::text(shortcode());
    if (name == "mediaid")
        return media_id_value(mediaid());
    if (name == "title")
        return V::optional_text(title());
    if (name == "typename")
        return V::text(typename_());
    if (name == "owner_profile")
        return V::object(std::make_shared<Profile>(owner_profile()));
    if (name == "owner_username" || name == "profile")
        return V::text(owner_username());
    if (name == "owner_id")
        return V::integer(owner_id());
    if (name == "date_local")
        return V::date_time(date_local());
    if (name == "date_utc" || name == "date")
        return V::date_time(date_utc());
    if (name == "mediacount")
        return V::integer(mediacount());
    if (name == "url")
        return V::text(url());
    if (name == "is_video")
        return V::boolean(is_video());
    if (name == "video_url")
        return V::optional_text(video_url());
    if (name == "video_view_count")
        return optional_integer(video_view_count());
    if (name == "video_play_count")
        return optional_integer(video_play_count());
    if (name == "video_duration")
        return optional_real(video_duration());
    if (name == "viewer_has_liked")
        return optional_boolean(viewer_has_liked());
    if (name == "likes")
        return V::integer(likes());
    if (name == "caption")
        return V::optional_text(caption());
    if (name == "caption_hashtags")
        return text_list(caption_hashtags());
    if (name == "caption_mentions")
        return text_list(caption_mentions());
    if (name == "pcaption")
        return V::text(pcaption());
    if (name == "accessibility_caption")
        return V::optional_text(accessibility_caption());
    if (name == "tagged_users")
        return text_list(tagged_users());
    if (name == "is_sponsored")
        return V::boolean(is_sponsored());
    if (name == "sponsor_users") {
        V::List sponsors;
        for (auto& sponsor : sponsor_users())
            sponsors.push_back(V::object(std::make_shared<Profile>(std::move(sponsor))));
        return V::list(std::move(sponsors));
    }
    if (name == "location") {
        auto place = location();
        return place ? V::object(std::make_shared<PostLocation>(std::move(*place))) : V();
    }
    if (name == "is_pinned")
        return V::boolean(is_pinned());
    if (name == "comments")
        return V::integer(comments());
    return std::nullopt;
}

}  // namespace fotowellpro
