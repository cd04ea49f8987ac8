#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fotowellpro/client/context.hpp"
#include "fotowellpro/json.hpp"
#include "fotowellpro/structures/lazy_sequence.hpp"
#include "fotowellpro/structures/profile.hpp"
#include "fotowellpro/structures/story_item.hpp"
#include "fotowellpro/timeutil.hpp"

namespace fotowellpro {

// One user's current story reel. A cheap handle: copies share the node and
// whatever was fetched or computed for it, each at most once.
class Story {
  public:
    // node: a reel record with "items", "user", "seen", "latest_reel_media".
    Story(FotowellProContext& context, Json node);
    virtual ~Story() = default;
    Story(const Story&) = default;
    Story& operator=(const Story&) = default;

    FotowellProContext& context() const { return *context_; }
    const Json& node() const;

    // The owner's id followed by the items' media ids, ascending; walks the
    // items once.
    std::string unique_id() const;
    std::optional<DateTime> last_seen_local() const;
    std::optional<DateTime> last_seen_utc() const;
    DateTime latest_media_local() const;
    DateTime latest_media_utc() const;
    virtual std::int64_t itemcount() const;
    virtual Profile owner_profile() const;
    std::string owner_username() const;
    std::int64_t owner_id() const;

    // Newest first. With the mobile API preferred, each item carries its
    // mobile-API record (kept in the node for later walks and exports).
    virtual LazySequence<StoryItem> get_items() const;

    // "<Story by {owner} changed {latest media, UTC}>"
    virtual std::string text() const;

    // Stories and highlights are equal when their unique ids are.
    bool operator==(const Story& other) const { return identity() == other.identity(); }
    virtual std::string identity() const { return unique_id(); }

  protected:
    // The items of nodes, owned by owner; each gets its entry of the
    // mobile-API reel (when held) written into its node. keep_alive holds
    // what nodes and reel point into.
    LazySequence<StoryItem> item_sequence(std::vector<Json*> nodes, const std::optional<Json>* reel,
                                          std::shared_ptr<const void> keep_alive,
                                          const Profile& owner) const;
    bool wants_iphone_reel() const;

    FotowellProContext* context_;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// A named, lasting collection of former story items.
class Highlight : public Story {
  public:
    Highlight(FotowellProContext& context, Json node,
              std::optional<Profile> owner_profile = std::nullopt);

    std::int64_t unique_id() const;
    Profile owner_profile() const override;
    std::string title() const;
    std::string cover_url() const;
    std::string cover_cropped_url() const;
    // Fetches the items first.
    std::int64_t itemcount() const override;

    // In the order the service lists them.
    LazySequence<StoryItem> get_items() const override;

    // "<Highlight by {owner}: {title}>"
    std::string text() const override;
    std::string identity() const override { return std::to_string(unique_id()); }

  private:
    // The items' nodes, fetched once.
    Json& fetch_items() const;

    struct HighlightState;
    std::shared_ptr<HighlightState> highlight_state_;
};

}  // namespace fotowellpro

template <>
struct std::hash<fotowellpro::Story> {
    std::size_t operator()(const fotowellpro::Story& story) const {
        return std::hash<std::string>()(story.identity());
    }
};

template <>
struct std::hash<fotowellpro::Highlight> {
    std::size_t operator()(const fotowellpro::Highlight& highlight) const {
        return std::hash<std::int64_t>()(highlight.unique_id());
    }
};
