/*
 * Turns story and highlight reel records into lazy sequences of StoryItem objects and into a few
 * facts about the reel. A story's items are already in its node, while a highlight's are queried
 * on first use and kept in its own state. Both forms of get_items fetch the mobile-API reel if it
 * is wanted and not yet held, then pass pointers to the item nodes to item_sequence, which builds
 * one StoryItem per step. The sequences point into shared state instead of copying it, so they
 * have to keep that state alive.
 */
#include "fotowellpro/structures/story.hpp"

#include <algorithm>
#include <vector>

#include "fotowellpro/structures/json_lookup.hpp"

namespace fotowellpro {

struct Story::State {
    Json node;
    std::optional<std::string> unique_id;
    std::optional<Profile> owner_profile;
    std::optional<Json> iphone_reel;
};

struct Highlight::HighlightState {
    std::optional<Profile> owner_profile;
    std::optional<Json> items;
    std::optional<Json> iphone_reel;
};

namespace {

double timestamp_of(const Json& value) {
    if (!value.is_number())
        throw JsonValueError("a reel's time must be a number, got " + value.dump());
    return value.get<double>();
}

// The clock time stays as it is; only the offset and the zone name are dropped.
DateTime without_offset(DateTime time) {
    time.utc_offset_seconds.reset();
    time.zone_name.clear();
    return time;
}

// The items of a reel, shared so that the sequence outlives the handle.
struct ItemWalk {
    // Pointers into a JSON array held by the shared state. Replacing or resizing that array would
    // leave them dangling.
    std::vector<Json*> nodes;
    std::size_t index = 0;
};

}  // namespace

Story::Story(FotowellProContext& context, Json node)
    : context_(&context), state_(std::make_shared<State>()) {
    state_->node = std::move(node);
}

const Json& Story::node() const {
    return state_->node;
}

// Walks get_items, which may send the mobile-API request. Sorting makes the id independent of the
// item order: owner 7 with items 30 and 12 gives "71230".
std::string Story::unique_id() const {
    if (!state_->unique_id) {
        std::vector<std::uint64_t> ids;
        auto items = get_items();
        while (auto item = items.next())
            ids.push_back(item->mediaid());
        std::sort(ids.begin(), ids.end());
        std::string id = std::to_string(owner_id());
        for (std::uint64_t media : ids)
            id += std::to_string(media);
        state_->unique_id = std::move(id);
    }
    return *state_->unique_id;
}

std::optional<DateTime> Story::last_seen_local() const {
    const Json& seen = at_key(state_->node, "seen");
    // A null time gives no value here; without this test timestamp_of would throw for it.
    if (!json_truthy(seen))
        return std::nullopt;
    return without_offset(local_from_timestamp(timestamp_of(seen)));
}

std::optional<DateTime> Story::last_seen_utc() const {
    const Json& seen = at_key(state_->node, "seen");
    if (!json_truthy(seen))
        return std::nullopt;
    return utc_from_timestamp(timestamp_of(seen));
}

DateTime Story::latest_media_local() const {
    return without_offset(
        local_from_timestamp(timestamp_of(at_key(state_->node, "latest_reel_media"))));
}

DateTime Story::latest_media_utc() const {
    return utc_from_timestamp(timestamp_of(at_key(state_->node, "latest_reel_media")));
}

std::int64_t Story::itemcount() const {
    return static_cast<std::int64_t>(at_key(state_->node, "items").size());
}

Profile Story::owner_profile() const {
    if (!state_->owner_profile)
        state_->owner_profile = Profile(*context_, at_key(state_->node, "user"));
    return *state_->owner_profile;
}

// Goes through the virtual owner_profile, as owner_id does, so a Highlight answers from its own
// owner and not from a "user" entry.
std::string Story::owner_username() const {
    return owner_profile().username();
}

std::int64_t Story::owner_id() const {
    return owner_profile().userid();
}

bool Story::wants_iphone_reel() const {
    return context_->iphone_support && context_->is_logged_in();
}

// The lambda never reads keep_alive; capturing it is what keeps nodes and reel valid once the
// Story is gone. The context is held as a plain pointer and must outlive the sequence.
LazySequence<StoryItem> Story::item_sequence(std::vector<Json*> nodes,
                                             const std::optional<Json>* reel,
                                             std::shared_ptr<const void> keep_alive,
                                             const Profile& owner) const {
    auto walk = std::make_shared<ItemWalk>();
    walk->nodes = std::move(nodes);
    FotowellProContext* context = context_;
    return LazySequence<StoryItem>(
        [context, walk, reel, keep_alive, owner]() -> std::optional<StoryItem> {
            if (walk->index >= walk->nodes.size())
                return std::nullopt;
            Json& node = *walk->nodes[walk->index++];
            // reel points at the optional itself, so it is tested again at each step, and a reel
            // fetched after the sequence was made still serves the remaining items.
            if (*reel) {
                const std::uint64_t id = json_uint64(at_key(node, "id"));
                for (const Json& entry : at_key(**reel, "items"))
                    if (json_uint64(at_key(entry, "pk")) == id) {
                        // Has to be stored before the StoryItem is built, because its constructor
                        // picks the record out of the node it receives. An item without a matching
                        // pk keeps its node as it was.
                        node["iphone_struct"] = entry;
                        break;
                    }
            }
            return StoryItem(*context, node, owner);
        });
}

LazySequence<StoryItem> Story::get_items() const {
    // The request is sent here, when the sequence is made, and not during the walk. The reply is
    // read under the owner's id as text, so owner 7 is found at "7".
    if (wants_iphone_reel() && !state_->iphone_reel) {
        const std::string owner = std::to_string(owner_id());
        Json response = context_->get_iphone_json("api/v1/feed/reels_media/?reel_ids=" + owner);
        state_->iphone_reel = at_path(response, {"reels", owner});
    }
    std::vector<Json*> nodes;
    Json& items = state_->node["items"];
    // Walking backwards turns the node's order, oldest first, into the newest-first order callers
    // are promised.
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        nodes.push_back(&*it);
    return item_sequence(std::move(nodes), &state_->iphone_reel, state_, owner_profile());
}

std::string Story::text() const {
    return "<Story by " + owner_username() + " changed " +
           format_datetime(latest_media_utc(), "%Y-%m-%d_%H-%M-%S") + "_UTC>";
}

Highlight::Highlight(FotowellProContext& context, Json node, std::optional<Profile> owner_profile)
    : Story(context, std::move(node)), highlight_state_(std::make_shared<HighlightState>()) {
    highlight_state_->owner_profile = std::move(owner_profile);
}

// Hides Story::unique_id, which returns text, and does not override it. A call through a Story
// reference reaches the text version, so code handling both kinds of reel needs identity().
std::int64_t Highlight::unique_id() const {
    return json_int64(at_key(node(), "id"));
}

Profile Highlight::owner_profile() const {
    if (!highlight_state_->owner_profile)
        highlight_state_->owner_profile = Profile(*context_, at_key(node(), "owner"));
    return *highlight_state_->owner_profile;
}

std::string Highlight::title() const {
    return json_text(at_key(node(), "title"));
}

std::string Highlight::cover_url() const {
    return json_text(at_path(node(), {"cover_media", "thumbnail_src"}));
}

std::string Highlight::cover_cropped_url() const {
    return json_text(at_path(node(), {"cover_media_cropped_thumbnail", "url"}));
}

// Returns a reference into the shared state. The array is assigned once, which is what lets
// sequences hold pointers to its elements.
Json& Highlight::fetch_items() const {
    if (!highlight_state_->items) {
        Json variables = Json::object();
        variables["reel_ids"] = Json::array();
        variables["tag_names"] = Json::array();
        variables["location_ids"] = Json::array();
        variables["highlight_reel_ids"] = Json::array({std::to_string(unique_id())});
        variables["precomposed_overlay"] = false;
        Json response = context_->graphql_query("45246d3fe16ccc6577e0bd297a5db1ab", variables);
        // One highlight id was asked for, so its reel is read from index 0.
        highlight_state_->items =
            at_key(at_index(at_path(response, {"data", "reels_media"}), 0), "items");
    }
    return *highlight_state_->items;
}

std::int64_t Highlight::itemcount() const {
    return static_cast<std::int64_t>(fetch_items().size());
}

LazySequence<StoryItem> Highlight::get_items() const {
    Json& items = fetch_items();
    if (wants_iphone_reel() && !highlight_state_->iphone_reel) {
        // Highlight 17 is both requested and looked up in the reply as "highlight:17".
        const std::string reel_id = "highlight:" + std::to_string(unique_id());
        Json response = context_->get_iphone_json("api/v1/feed/reels_media/?reel_ids=" + reel_id);
        highlight_state_->iphone_reel = at_path(response, {"reels", reel_id});
    }
    std::vector<Json*> nodes;
    for (Json& item : items)
        nodes.push_back(&item);
    // highlight_state_ is what must be kept alive here, since the items and the mobile-API reel
    // live in it and not in Story's state.
    return item_sequence(std::move(nodes), &highlight_state_->iphone_reel, highlight_state_,
                         owner_profile());
}

std::string Highlight::text() const {
    return "<Highlight by " + owner_username() + ": " + title() + ">";
}

}  // namespace fotowellpro
