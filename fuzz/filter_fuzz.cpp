// Feeds arbitrary filters to the parser and judges each one it accepts
// against one fixed post or story item. A filter is either refused with
// FilterSyntaxError or judges the item (or fails with an engine error);
// nothing else may escape, and "not (filter)" must give the other answer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fotowellpro/engine/filter_expression.hpp"
#include "fotowellpro/structures/json_lookup.hpp"
#include "fotowellpro/structures/post.hpp"
#include "fotowellpro/structures/story_item.hpp"
#include "fuzz_support.hpp"

namespace {

fotowellpro::FotowellProContext& context() {
    static auto context = fuzz::offline_context();
    return *context;
}

const fotowellpro::Post& fixed_post() {
    static const fotowellpro::Post post(context(), fotowellpro::parse_json(R"({
        "shortcode": "CxYz_-12", "id": "3172", "date": 1704164645, "__typename": "GraphImage",
        "is_video": false, "caption": "Hi #Tag @ann \u00e9\u0301", "title": null,
        "display_url": "https://cdn.example/a.jpg",
        "edge_media_preview_like": {"count": 3}, "edge_media_to_comment": {"count": 1},
        "edge_media_to_tagged_user": {"edges": [{"node": {"user": {"username": "bo"}}}]},
        "edge_media_to_sponsor_user": {"edges": []}, "location": null, "is_sponsored": false,
        "owner": {"id": "5", "username": "A:b", "edge_followed_by": {"count": 9}}})"));
    return post;
}

const fotowellpro::StoryItem& fixed_story_item() {
    static const fotowellpro::StoryItem item(
        context(), fotowellpro::parse_json(R"({"id": "77", "__typename": "GraphStoryImage",
            "is_video": false, "taken_at_timestamp": 1704164645,
            "expiring_at_timestamp": 1704251045, "display_url": "https://cdn.example/s.jpg",
            "display_resources": [{"src": "https://cdn.example/s1.jpg"}]})"),
        fotowellpro::Profile(context(),
                             fotowellpro::parse_json(R"({"id": 12, "username": "al"})")));
    return item;
}

// The filter's answer; absent when it cannot judge the item or an accessor
// fails, as the download loops take them.
std::optional<bool> judge(std::string_view text, fotowellpro::FilterSubject subject) {
    const auto filter = fotowellpro::FilterExpression::parse(text, subject);
    try {
        return subject == fotowellpro::FilterSubject::Post ? filter.matches(fixed_post())
                                                           : filter.matches(fixed_story_item());
    } catch (const fotowellpro::FotowellProException&) {  // evaluation, or a field fetched offline
        return std::nullopt;
    } catch (const fotowellpro::MissingFieldError&) {
        return std::nullopt;
    } catch (const fotowellpro::JsonValueError&) {
        return std::nullopt;
    } catch (const nlohmann::json::type_error&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [selector, text] = fuzz::take_selector({reinterpret_cast<const char*>(data), size});
    const auto subject =
        selector & 1 ? fotowellpro::FilterSubject::StoryItem : fotowellpro::FilterSubject::Post;
    std::optional<bool> answer;
    try {
        answer = judge(text, subject);
    } catch (const fotowellpro::FilterSyntaxError&) {
        return 0;
    }
    std::optional<bool> negated;
    try {
        negated = judge("not (" + std::string(text) + ")", subject);
    } catch (const fotowellpro::FilterSyntaxError&) {  // one level too deep
        return 0;
    }
    if (answer.has_value() != negated.has_value() || (answer && *answer == *negated))
        fuzz::fail("a filter and its negation do not disagree");
    return 0;
}
