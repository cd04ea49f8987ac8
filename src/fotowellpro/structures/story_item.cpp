/*
 * Reads one story item's fields from its JSON node and picks the best picture or video address for
 * it. The node, the owner and the mobile-API record sit in one shared state, where the latter two
 * are filled by the constructor or on first need. Picture and video addresses draw on the
 * mobile-API record when support is on and the user is logged in, and on the node's own resource
 * lists otherwise. A table at the end maps field names to these accessors, so that format strings
 * can read an item by name.
 */
#include "fotowellpro/structures/story_item.hpp"

#include <stdexcept>

#include "fotowellpro/caption_tags.hpp"
#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/structures/format_values.hpp"
#include "fotowellpro/structures/item_fields.hpp"
#include "fotowellpro/structures/json_lookup.hpp"
#include "fotowellpro/structures/media_text.hpp"
#include "fotowellpro/structures/post.hpp"
#include "fotowellpro/structures/shortcode.hpp"

namespace fotowellpro {

// Accessors are const yet fill this state through the pointer, so what one copy looks up is there
// for the others.
struct StoryItem::State {
    Json node;
    std::optional<Profile> owner_profile;
    // Empty while the owner's reel has not listed the item.
    Json iphone_struct = Json::object();
};

namespace {

double timestamp_of(const Json& node, std::string_view key) {
    const Json& value = at_key(node, key);
    if (!value.is_number())
        throw JsonValueError("a story item's time must be a number, got " + value.dump());
    return value.get<double>();
}

}  // namespace

StoryItem::StoryItem(FotowellProContext& context, Json node, std::optional<Profile> owner_profile)
    : context_(&context), state_(std::make_shared<State>()) {
    // Checked first, so the key lookup below and the accessors can count on an object.
    if (!node.is_object())
        throw std::invalid_argument("a story item's node must be a mapping");
    // Copied out before the node is moved away below. A value that is not an object is ignored,
    // which leaves the record empty for _iphone_struct to look up.
    if (auto found = node.find("iphone_struct"); found != node.end() && found->is_object())
        state_->iphone_struct = *found;
    state_->node = std::move(node);
    state_->owner_profile = std::move(owner_profile);
}

// The query takes a shortcode, so the id is converted first. The item is built without an owner,
// which leaves owner_profile to find it from the id in the node.
StoryItem StoryItem::from_mediaid(FotowellProContext& context, std::uint64_t mediaid) {
    Json response = context.graphql_query("2b0673e0dc4580674a88d426fe00ea90",
                                          Json{{"shortcode", mediaid_to_shortcode(mediaid)}});
    const Json& node = at_path(response, {"data", "shortcode_media"});
    // A null entry means the reply holds no such item. It is turned into a BadResponseException
    // here, before the constructor would refuse it as a non-object.
    if (node.is_null())
        throw BadResponseException("Fetching StoryItem metadata failed.");
    return StoryItem(context, node);
}

const Json& StoryItem::node() const {
    return state_->node;
}

std::uint64_t StoryItem::mediaid() const {
    return json_uint64(at_key(state_->node, "id"));
}

std::string StoryItem::shortcode() const {
    return mediaid_to_shortcode(mediaid());
}

Profile StoryItem::owner_profile() const {
    if (!state_->owner_profile)
        state_->owner_profile =
            Profile::from_id(*context_, json_int64(at_path(state_->node, {"owner", "id"})));
    return *state_->owner_profile;
}

std::string StoryItem::owner_username() const {
    return owner_profile().username();
}

// Even the id is read from the Profile, so the first call on an item built without an owner runs
// Profile::from_id.
std::int64_t StoryItem::owner_id() const {
    return owner_profile().userid();
}

DateTime StoryItem::date_local() const {
    return local_from_timestamp(timestamp_of(state_->node, "taken_at_timestamp"));
}

DateTime StoryItem::date_utc() const {
    return utc_from_timestamp(timestamp_of(state_->node, "taken_at_timestamp"));
}

// Unlike date_local, this drops the offset and the zone name after converting to local time.
DateTime StoryItem::expiring_local() const {
    DateTime time = local_from_timestamp(timestamp_of(state_->node, "expiring_at_timestamp"));
    time.utc_offset_seconds.reset();
    time.zone_name.clear();
    return time;
}

DateTime StoryItem::expiring_utc() const {
    return utc_from_timestamp(timestamp_of(state_->node, "expiring_at_timestamp"));
}

std::string StoryItem::typename_() const {
    return json_text(at_key(state_->node, "__typename"));
}

bool StoryItem::prefers_iphone() const {
    return context_->iphone_support && context_->is_logged_in();
}

// The two checks come before the held record is used, so a record brought in by the node is also
// refused when support is off or nobody is logged in.
Json StoryItem::_iphone_struct() const {
    if (!context_->iphone_support)
        throw IPhoneSupportDisabledException("iPhone support is disabled.");
    if (!context_->is_logged_in())
        throw LoginRequiredException("Login required to access iPhone media info endpoint.");
    if (state_->iphone_struct.empty()) {
        const std::string owner = std::to_string(owner_id());
        Json response = context_->get_iphone_json("api/v1/feed/reels_media/?reel_ids=" + owner);
        // Searches the owner's whole reel for the entry whose pk is this item's id. Without a
        // match the record stays empty, and the caller gets an empty object instead of an
        // exception.
        for (const Json& entry : at_path(response, {"reels", owner, "items"}))
            if (json_uint64(at_key(entry, "pk")) == mediaid())
                state_->iphone_struct = entry;
    }
    return state_->iphone_struct;
}

// Tries the mobile-API picture for the two image types only; a video's cover comes straight from
// the node. When that attempt gives nothing, the node's address is used instead.
std::string StoryItem::url() const {
    const std::string type = typename_();
    if ((type == "GraphStoryImage" || type == "StoryImage") && prefers_iphone()) {
        auto better = reported(
            *context_, "Unable to fetch high quality image version of " + text() + ": ",
            [&] { return remove_expiry_parameter(first_candidate_url(_iphone_struct())); });
        if (better)
            return *better;
    }
    const Json& resources = at_key(state_->node, "display_resources");
    if (!resources.is_array() || resources.empty())
        throw MissingIndexError(0);
    // The last entry of the list is the one taken, as in video_url.
    return json_text(at_key(resources.back(), "src"));
}

std::optional<std::string> StoryItem::caption() const {
    return caption_of_node(state_->node);
}

std::vector<std::string> StoryItem::caption_hashtags() const {
    return extract_hashtags(caption());
}

std::vector<std::string> StoryItem::caption_mentions() const {
    return extract_mentions(caption());
}

std::string StoryItem::pcaption() const {
    return printable_caption(caption());
}

bool StoryItem::is_video() const {
    return json_truthy(at_key(state_->node, "is_video"));
}

std::optional<std::string> StoryItem::video_url() const {
    // Ends here for pictures, before any candidate is gathered or compared.
    if (!is_video())
        return std::nullopt;
    // Kept in a local variable because its address is passed on; it has to live until
    // best_video_url returns. A null pointer in its place means that there is no mobile-API
    // candidate.
    const std::function<Json()> iphone = [this] { return _iphone_struct(); };
    return best_video_url(
        *context_, text(),
        [this] {
            const Json& resources = at_key(state_->node, "video_resources");
            if (!resources.is_array() || resources.empty())
                throw MissingIndexError(0);
            return json_text(at_key(resources.back(), "src"));
        },
        prefers_iphone() ? &iphone : nullptr);
}

// Starts no lookup of its own: an owner or record not yet held is left out. The merge writes into
// the shared node, so node() shows the added entries afterwards, on copies of the item too.
Json StoryItem::export_node() const {
    Json& node = state_->node;
    if (state_->owner_profile)
        node["owner"] = state_->owner_profile->export_node();
    if (!state_->iphone_struct.empty())
        node["iphone_struct"] = state_->iphone_struct;
    return node;
}

std::string StoryItem::text() const {
    return "<StoryItem " + std::to_string(mediaid()) + ">";
}

namespace {

using V = FormatValue;
using S = StoryItem;

// The functions run only when called, so a costly field such as video_url sends nothing until it
// is asked for. "profile" repeats owner_username and "date" repeats date_utc.
const ItemField<StoryItem> kStoryItemFields[] = {
    {"mediaid", [](const S& s) { return media_id_value(s.mediaid()); }},
    {"shortcode", [](const S& s) { return V::text(s.shortcode()); }},
    {"owner_profile",
     [](const S& s) { return V::object(std::make_shared<Profile>(s.owner_profile())); }},
    {"owner_username", [](const S& s) { return V::text(s.owner_username()); }},
    {"profile", [](const S& s) { return V::text(s.owner_username()); }},
    {"owner_id", [](const S& s) { return V::integer(s.owner_id()); }},
    {"date_local", [](const S& s) { return V::date_time(s.date_local()); }},
    {"date_utc", [](const S& s) { return V::date_time(s.date_utc()); }},
    {"date", [](const S& s) { return V::date_time(s.date_utc()); }},
    {"expiring_local", [](const S& s) { return V::date_time(s.expiring_local()); }},
    {"expiring_utc", [](const S& s) { return V::date_time(s.expiring_utc()); }},
    {"url", [](const S& s) { return V::text(s.url()); }},
    {"typename", [](const S& s) { return V::text(s.typename_()); }},
    {"caption", [](const S& s) { return V::optional_text(s.caption()); }},
    {"caption_hashtags", [](const S& s) { return text_list(s.caption_hashtags()); }},
    {"caption_mentions", [](const S& s) { return text_list(s.caption_mentions()); }},
    {"pcaption", [](const S& s) { return V::text(s.pcaption()); }},
    {"is_video", [](const S& s) { return V::boolean(s.is_video()); }},
    {"video_url", [](const S& s) { return V::optional_text(s.video_url()); }},
};

}  // namespace

// Uses the same table as story_item_field_names, so a field added there is both readable and
// listed.
std::optional<FormatValue> StoryItem::attribute(std::string_view name) const {
    return read_item_field(kStoryItemFields, *this, name);
}

std::vector<std::string_view> story_item_field_names() {
    return item_field_names(kStoryItemFields);
}

}  // namespace fotowellpro
