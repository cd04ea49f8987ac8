#pragma once

// Collections of posts that belong to no profile: the signed-in user's feed,
// a location's posts and the explore page. Each refuses to start without a
// login, before any request.

#include <string>

#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "fotowellpro/iterators/node_iterator.hpp"
#include "fotowellpro/structures/lazy_sequence.hpp"
#include "fotowellpro/structures/post.hpp"

namespace fotowellpro {

// Newest first, page by page; entries that are no post are passed over.
LazySequence<Post> get_feed_posts(FotowellPro& engine);

// The location's recent posts, section by section.
LazySequence<Post> get_location_posts(FotowellPro& engine, const std::string& location);

NodeIterator<Post> get_explore_posts(FotowellPro& engine);

}  // namespace fotowellpro
