#pragma once

#include <optional>

#include "fotowellpro/iterators/node_iterator.hpp"
#include "fotowellpro/structures/hashtag.hpp"
#include "fotowellpro/structures/lazy_sequence.hpp"
#include "fotowellpro/structures/post.hpp"
#include "fotowellpro/structures/profile.hpp"

namespace fotowellpro {

// A profile's content as node iterators. Each getter checks the login and
// fetches the profile's metadata (where needed) before it builds its iterator,
// and the iterator sends its first query at once unless it starts from a
// connection held by the profile's record.

// Logged in: the mobile timeline query; anonymous: the web timeline query,
// starting from the record's "edge_owner_to_timeline_media".
NodeIterator<Post> get_posts(const Profile& profile);
// Only the logged-in user's own saved posts.
NodeIterator<Post> get_saved_posts(const Profile& profile);
NodeIterator<Post> get_tagged_posts(const Profile& profile);
// Each reel is rebuilt from its shortcode: one metadata request per reel.
NodeIterator<Post> get_reels(const Profile& profile);
NodeIterator<Post> get_igtv_posts(const Profile& profile);
NodeIterator<Hashtag> get_followed_hashtags(const Profile& profile);
NodeIterator<Profile> get_followers(const Profile& profile);
NodeIterator<Profile> get_followees(const Profile& profile);
// Lazy: the login check and the one query happen when the first element is
// requested.
LazySequence<Profile> get_similar_accounts(const Profile& profile);

// True when there is no first item yet or post is a later instant than it.
bool _is_newest(const Post& post, const std::optional<Post>& current_first);

}  // namespace fotowellpro
