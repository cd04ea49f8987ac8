// Feeds arbitrary service answers to the model: a post fetched by shortcode, a
// mobile-API media record, a profile and the first pages of its posts, and a
// hashtag's listing, reading every field of what they make. An answer of any
// shape may fail the read with an error, never crash it; the bytes are both
// the document read directly and every answer of the fake service.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "fotowellpro/engine/pattern_formatter.hpp"
#include "fotowellpro/structures/hashtag.hpp"
#include "fotowellpro/structures/post.hpp"
#include "fotowellpro/structures/profile.hpp"
#include "fotowellpro/structures/profile_collections.hpp"
#include "fuzz_support.hpp"

namespace {

using fotowellpro::Json;

// Each read on its own: a field that fails must not hide the next one.
void read(const std::function<void()>& reader) {
    try {
        reader();
    } catch (const std::exception&) {
    }
}

void read_post(const fotowellpro::Post& post) {
    read([&] { post.shortcode(); });
    read([&] { post.mediaid(); });
    read([&] { post.title(); });
    read([&] { post.typename_(); });
    read([&] { post.owner_username(); });
    read([&] { post.owner_id(); });
    read([&] { post.date_local(); });
    read([&] { post.date_utc(); });
    read([&] { post.mediacount(); });
    read([&] { post.get_is_videos(); });
    read([&] {
        for (const auto& slide : post.get_sidecar_nodes())
            (void)slide;
    });
    read([&] { post.url(); });
    read([&] { post.is_video(); });
    read([&] { post.video_url(); });
    read([&] { post.video_view_count(); });
    read([&] { post.video_duration(); });
    read([&] { post.likes(); });
    read([&] { post.comments(); });
    read([&] { post.caption_hashtags(); });
    read([&] { post.caption_mentions(); });
    read([&] { post.pcaption(); });
    read([&] { post.accessibility_caption(); });
    read([&] { post.tagged_users(); });
    read([&] { post.is_sponsored(); });
    read([&] { post.sponsor_users(); });
    read([&] { post.location(); });
    read([&] { post.is_pinned(); });
    read([&] {
        fotowellpro::PostPathFormatter(post, false)
            .format("{date_utc}_UTC_{shortcode}_{owner_username}_{typename}_{mediacount}");
    });
    read([&] { fotowellpro::to_json_compact(post.export_node()); });
}

void read_profile(const fotowellpro::Profile& profile) {
    read([&] { profile.userid(); });
    read([&] { profile.username(); });
    read([&] { profile.is_private(); });
    read([&] { profile.mediacount(); });
    read([&] { profile.followers(); });
    read([&] { profile.followees(); });
    read([&] { profile.external_url(); });
    read([&] { profile.biography_hashtags(); });
    read([&] { profile.biography_mentions(); });
    read([&] { profile.full_name(); });
    read([&] { profile.is_verified(); });
    read([&] { profile.profile_pic_url(); });
    read([&] { fotowellpro::to_json_compact(profile.export_node()); });
}

template <class Walk>
void read_listing(Walk& posts) {
    for (int i = 0; i < 24; ++i) {
        std::optional<fotowellpro::Post> post;
        try {
            post = posts.next();
        } catch (const std::exception&) {
            return;
        }
        if (!post)
            return;
        read_post(*post);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Named variables, since clang 14 cannot capture structured bindings.
    const auto selected = fuzz::take_selector({reinterpret_cast<const char*>(data), size});
    const unsigned selector = selected.first;
    const std::string_view text = selected.second;
    fuzz::CannedAnswer answer;
    answer.body = std::string(text);
    auto context = fuzz::make_context(std::make_shared<fuzz::CannedTransport>(answer, 16));
    if (selector & 8) {
        context->username = "viewer";
        context->user_id = "42";
    }
    switch (selector % 5) {
        case 0:
            read([&] { read_post(fotowellpro::Post::from_shortcode(*context, "CxYz_-12")); });
            break;
        case 1:
            read([&] {
                read_post(
                    fotowellpro::Post::from_iphone_struct(*context, fotowellpro::parse_json(text)));
            });
            break;
        case 2:
            read([&] {
                auto profile = fotowellpro::Profile::from_username(*context, "ann");
                read_profile(profile);
                auto posts = fotowellpro::get_posts(profile);
                read_listing(posts);
            });
            break;
        case 3:
            read([&] {
                read_profile(fotowellpro::Profile::from_iphone_struct(
                    *context, fotowellpro::parse_json(text)));
            });
            break;
        default:
            read([&] {
                auto posts = fotowellpro::Hashtag::from_name(*context, "cats").get_posts();
                read_listing(posts);
            });
    }
    return 0;
}
