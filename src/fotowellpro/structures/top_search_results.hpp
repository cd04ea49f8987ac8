#pragma once

#include <memory>
#include <string>

#include "fotowellpro/client/context.hpp"
#include "fotowellpro/json.hpp"
#include "fotowellpro/structures/hashtag.hpp"
#include "fotowellpro/structures/lazy_sequence.hpp"
#include "fotowellpro/structures/post_records.hpp"
#include "fotowellpro/structures/profile.hpp"

namespace fotowellpro {

// The service's "top search" for one text, run once at construction; the
// sequences read the answer and send nothing.
class TopSearchResults {
  public:
    TopSearchResults(FotowellProContext& context, std::string searchstring);

    LazySequence<Profile> get_profiles() const;
    // User names that start with the search text (exact case).
    LazySequence<std::string> get_prefixed_usernames() const;
    LazySequence<PostLocation> get_locations() const;
    LazySequence<std::string> get_hashtag_strings() const;
    LazySequence<Hashtag> get_hashtags() const;
    const std::string& searchstring() const { return searchstring_; }

  private:
    // The entries of the answer's list, each turned by make; an absent list
    // gives nothing.
    template <class T, class Make>
    LazySequence<T> over(const char* list, Make make) const;

    FotowellProContext* context_;
    std::string searchstring_;
    std::shared_ptr<const Json> data_;
};

// Throws ProfileNotExistsException for a profile the service does not know,
// naming similar profiles that a top search for the name finds.
[[noreturn]] void throw_profile_not_found(FotowellProContext& context, const std::string& username);

}  // namespace fotowellpro
