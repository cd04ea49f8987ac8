/*
 * Turns the values of a post into the FormatValue type, looked up by field name. One table pairs
 * each name with a function that calls a Post getter and wraps its result; Post::attribute reads a
 * single value through that table, and post_field_names lists the names from the same table, so
 * the two stay in step. The getters run against the live post, so reading a field can send
 * requests, for example when a location has to be completed.
 */
#include "fotowellpro/structures/format_values.hpp"
#include "fotowellpro/structures/item_fields.hpp"
#include "fotowellpro/structures/post.hpp"

namespace fotowellpro {

namespace {

using V = FormatValue;

// Gives an empty list when the post has no sponsors, since sponsor_users then returns an empty
// vector. Each profile moves into its own shared object, so the list stays valid on its own.
FormatValue sponsors_of(const Post& post) {
    V::List sponsors;
    for (auto& sponsor : post.sponsor_users())
        sponsors.push_back(V::object(std::make_shared<Profile>(std::move(sponsor))));
    return V::list(std::move(sponsors));
}

// An empty value stands for both a post without a location and a context that is not logged in,
// because Post::location returns nothing in either case.
FormatValue location_of(const Post& post) {
    auto place = post.location();
    return place ? V::object(std::make_shared<PostLocation>(std::move(*place))) : V();
}

// A new field needs only a row here. Some names are aliases: "profile" reads the same as
// "owner_username", and "date" the same as "date_utc". Getters that may have no value go through
// an optional_ helper, the others are wrapped directly.
const ItemField<Post> kPostFields[] = {
    {"shortcode", [](const Post& p) { return V::text(p.shortcode()); }},
    {"mediaid", [](const Post& p) { return media_id_value(p.mediaid()); }},
    {"title", [](const Post& p) { return V::optional_text(p.title()); }},
    {"typename", [](const Post& p) { return V::text(p.typename_()); }},
    {"owner_profile",
     [](const Post& p) { return V::object(std::make_shared<Profile>(p.owner_profile())); }},
    {"owner_username", [](const Post& p) { return V::text(p.owner_username()); }},
    {"profile", [](const Post& p) { return V::text(p.owner_username()); }},
    {"owner_id", [](const Post& p) { return V::integer(p.owner_id()); }},
    {"date_local", [](const Post& p) { return V::date_time(p.date_local()); }},
    {"date_utc", [](const Post& p) { return V::date_time(p.date_utc()); }},
    {"date", [](const Post& p) { return V::date_time(p.date_utc()); }},
    {"mediacount", [](const Post& p) { return V::integer(p.mediacount()); }},
    {"url", [](const Post& p) { return V::text(p.url()); }},
    {"is_video", [](const Post& p) { return V::boolean(p.is_video()); }},
    {"video_url", [](const Post& p) { return V::optional_text(p.video_url()); }},
    {"video_view_count", [](const Post& p) { return optional_integer(p.video_view_count()); }},
    {"video_play_count", [](const Post& p) { return optional_integer(p.video_play_count()); }},
    {"video_duration", [](const Post& p) { return optional_real(p.video_duration()); }},
    {"viewer_has_liked", [](const Post& p) { return optional_boolean(p.viewer_has_liked()); }},
    {"likes", [](const Post& p) { return V::integer(p.likes()); }},
    {"caption", [](const Post& p) { return V::optional_text(p.caption()); }},
    {"caption_hashtags", [](const Post& p) { return text_list(p.caption_hashtags()); }},
    {"caption_mentions", [](const Post& p) { return text_list(p.caption_mentions()); }},
    {"pcaption", [](const Post& p) { return V::text(p.pcaption()); }},
    {"accessibility_caption",
     [](const Post& p) { return V::optional_text(p.accessibility_caption()); }},
    {"tagged_users", [](const Post& p) { return text_list(p.tagged_users()); }},
    {"is_sponsored", [](const Post& p) { return V::boolean(p.is_sponsored()); }},
    {"sponsor_users", sponsors_of},
    {"location", location_of},
    {"is_pinned", [](const Post& p) { return V::boolean(p.is_pinned()); }},
    {"comments", [](const Post& p) { return V::integer(p.comments()); }},
};

}  // namespace

// Errors thrown by a getter, such as a missing field, are not caught here.
std::optional<FormatValue> Post::attribute(std::string_view name) const {
    return read_item_field(kPostFields, *this, name);
}

std::vector<std::string_view> post_field_names() {
    return item_field_names(kPostFields);
}

}  // namespace fotowellpro
