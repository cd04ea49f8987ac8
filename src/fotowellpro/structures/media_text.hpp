#pragma once

// Media and text readings that posts and story items share: the caption of a
// web node, its printable form, and the choice among video addresses.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fotowellpro/client/context.hpp"
#include "fotowellpro/exceptions.hpp"
#include "fotowellpro/json.hpp"
#include "fotowellpro/structures/json_lookup.hpp"

namespace fotowellpro {

// Runs attempt; an engine error or a missing key or entry is reported through
// the context's error sink as prefix + the failure's text, and gives nothing.
template <class Attempt>
auto reported(FotowellProContext& context, const std::string& prefix, Attempt attempt)
    -> std::optional<decltype(attempt())> {
    try {
        return attempt();
    } catch (const FotowellProException& error) {
        context.error(prefix + error.what());
    } catch (const MissingFieldError& error) {
        context.error(prefix + error.what());
    } catch (const MissingIndexError& error) {
        context.error(prefix + error.what());
    }
    return std::nullopt;
}

// image_versions2 -> candidates -> first entry -> "url" of a mobile-API record.
std::string first_candidate_url(const Json& media);

// The caption of a web node, NFC-normalised: the first caption edge's text,
// else "caption"; absent when neither is there.
std::optional<std::string> caption_of_node(const Json& node);

// The caption on one line, "/" shown as U+2215, at most 31 characters (longer
// ones cut to 30 and "…"); empty without caption.
std::string printable_caption(const std::optional<std::string>& caption);

// The best of a media's video addresses: the web one first (when readable),
// then the mobile API's (when wanted), duplicates dropped; with several left,
// the largest by HEAD request. item_text names the media in reports.
std::optional<std::string> best_video_url(FotowellProContext& context, const std::string& item_text,
                                          const std::function<std::string()>& web_candidate,
                                          const std::function<Json()>* iphone_record);

}  // namespace fotowellpro
