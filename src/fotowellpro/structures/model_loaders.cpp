/*
 * Hands the structure-file code one builder for each of four kind names and one for bare
 * shortcodes, each returning an owned JsonExportable made from a saved node or a shortcode.
 */
#include "fotowellpro/structures/model_loaders.hpp"

#include <memory>
#include <mutex>

#include "fotowellpro/structures/hashtag.hpp"
#include "fotowellpro/structures/post.hpp"
#include "fotowellpro/structures/profile.hpp"
#include "fotowellpro/structures/story_item.hpp"
#include "fotowellpro/structures/structure_files.hpp"

namespace fotowellpro {

void register_model_structure_loaders() {
    static std::once_flag once;
    // A function-local flag works even when post.cpp calls this during static initialisation.
    std::call_once(once, [] {
        set_structure_loader("Post", [](FotowellProContext& context, const Json& node) {
            return std::unique_ptr<JsonExportable>(std::make_unique<Post>(context, node));
        });
        set_structure_loader("Profile", [](FotowellProContext& context, const Json& node) {
            return std::unique_ptr<JsonExportable>(std::make_unique<Profile>(context, node));
        });
        set_structure_loader("StoryItem", [](FotowellProContext& context, const Json& node) {
            return std::unique_ptr<JsonExportable>(std::make_unique<StoryItem>(context, node));
        });
        set_structure_loader("Hashtag", [](FotowellProContext& context, const Json& node) {
            return std::unique_ptr<JsonExportable>(std::make_unique<Hashtag>(context, node));
        });
        // Unlike the Post loader above, which sends nothing, this one sends a request while
        // loading: from_shortcode fetches the full metadata at once, so a failed fetch or a bad
        // answer surfaces here.
        set_shortcode_loader([](FotowellProContext& context, const std::string& shortcode) {
            return std::unique_ptr<JsonExportable>(
                std::make_unique<Post>(Post::from_shortcode(context, shortcode)));
        });
    });
}

}  // namespace fotowellpro
