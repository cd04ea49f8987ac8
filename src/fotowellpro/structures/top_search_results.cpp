/*
 * Runs one search and reads profiles, user names, places and hashtags out of its single answer.
 * The constructor stores the answer as shared, immutable JSON; each getter passes over() a list
 * name and a function that turns one entry into a result or into nothing. The conversion sits in a
 * generator handed to LazySequence. throw_profile_not_found uses the profile list to word its
 * error.
 */
#include "fotowellpro/structures/top_search_results.hpp"

#include <vector>

#include "fotowellpro/exceptions.hpp"

namespace fotowellpro {

TopSearchResults::TopSearchResults(FotowellProContext& context, std::string searchstring)
    : context_(&context), searchstring_(std::move(searchstring)) {
    data_ = std::make_shared<const Json>(
        context.get_json("web/search/topsearch/", Json{{"context", "blended"},
                                                       {"query", searchstring_},
                                                       {"include_reel", false},
                                                       {"__a", 1}}));
}

template <class T, class Make>
LazySequence<T> TopSearchResults::over(const char* list, Make make) const {
    const Json* entries = data_->is_object() ? find_path(*data_, {list}) : nullptr;
    if (!entries || !entries->is_array())
        return LazySequence<T>::empty();
    // entries points into the document, so the lambda holds a share of it to keep that pointer
    // valid after this object is gone.
    auto data = data_;
    // Copies of the lambda advance this one position, while each call of over() starts again at
    // the first entry.
    auto position = std::make_shared<std::size_t>(0);
    return LazySequence<T>([data, entries, position, make]() -> std::optional<T> {
        while (*position < entries->size()) {
            // The position moves on before make runs, so an entry that make rejects or throws on
            // is not read twice.
            if (std::optional<T> value = make((*entries)[(*position)++]))
                return value;
        }
        return std::nullopt;
    });
}

LazySequence<Profile> TopSearchResults::get_profiles() const {
    FotowellProContext* context = context_;
    return over<Profile>("users", [context](const Json& entry) -> std::optional<Profile> {
        // Works on a copy because the answer is shared and const; the id that the search lists
        // under "pk" is repeated under "id" for Profile.
        Json user = at_key(entry, "user");
        if (auto pk = user.find("pk"); pk != user.end())
            user["id"] = Json(*pk);
        return Profile(*context, std::move(user));
    });
}

LazySequence<std::string> TopSearchResults::get_prefixed_usernames() const {
    std::string prefix = searchstring_;
    return over<std::string>("users", [prefix](const Json& entry) -> std::optional<std::string> {
        const Json* name = find_path(entry, {"user", "username"});
        std::string username = name ? json_text(*name) : std::string();
        if (username.starts_with(prefix))
            return username;
        return std::nullopt;
    });
}

LazySequence<PostLocation> TopSearchResults::get_locations() const {
    return over<PostLocation>("places", [](const Json& entry) -> std::optional<PostLocation> {
        const Json& place = at_key(entry, "place");
        const Json& location = at_key(place, "location");
        // A missing or null coordinate stays absent, but any other value that is not a number
        // throws.
        auto optional_number = [&location](const char* key) -> std::optional<double> {
            auto found = location.find(key);
            if (found == location.end() || found->is_null())
                return std::nullopt;
            if (!found->is_number())
                throw JsonValueError("expected a number, got " + found->dump());
            return found->get<double>();
        };
        auto slug = place.find("slug");
        return PostLocation(json_int64(at_key(location, "pk")),
                            json_optional_text(at_key(location, "name")),
                            slug != place.end() ? json_optional_text(*slug) : std::nullopt,
                            std::nullopt, optional_number("lat"), optional_number("lng"));
    });
}

LazySequence<std::string> TopSearchResults::get_hashtag_strings() const {
    return over<std::string>("hashtags", [](const Json& entry) -> std::optional<std::string> {
        const Json* name = find_path(entry, {"hashtag", "name"});
        if (name && json_truthy(*name))
            return json_text(*name);
        return std::nullopt;
    });
}

LazySequence<Hashtag> TopSearchResults::get_hashtags() const {
    FotowellProContext* context = context_;
    return over<Hashtag>("hashtags", [context](const Json& entry) -> std::optional<Hashtag> {
        const Json* hashtag = find_path(entry, {"hashtag"});
        // Tests only that the name is present, while get_hashtag_strings also drops names that
        // json_truthy rejects.
        if (hashtag && hashtag->is_object() && hashtag->contains("name"))
            return Hashtag(*context, *hashtag);
        return std::nullopt;
    });
}

void throw_profile_not_found(FotowellProContext& context, const std::string& username) {
    std::vector<std::string> similar;
    // The TopSearchResults temporary may be gone before the loop body runs; the sequence still
    // works because its generator holds the answer and the context pointer, not the search object.
    for (const Profile& profile : TopSearchResults(context, username).get_profiles())
        similar.push_back(profile.username());
    // An exact match means the service does know the name, so this test comes before the messages
    // that deny it.
    for (const auto& name : similar)
        if (name == username)
            throw ProfileNotExistsException("Profile " + username +
                                            " seems to exist, but could not be loaded.");
    if (similar.empty())
        throw ProfileNotExistsException("Profile " + username + " does not exist.");
    std::string names;
    // At most five names are listed, while the choice of "s are" below looks at the number of all
    // matches.
    for (std::size_t i = 0; i < similar.size() && i < 5; ++i)
        names += (i ? ", " : "") + similar[i];
    throw ProfileNotExistsException("Profile " + username +
                                    " does not exist.\nThe most similar profile" +
                                    (similar.size() > 1 ? "s are" : " is") + ": " + names + ".");
}

}  // namespace fotowellpro
