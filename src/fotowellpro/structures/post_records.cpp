/*
 * Gives the two post records three views of the same fields: a JSON object, a single format value
 * looked up by field name, and a Python-style text. The views are written out by hand, so a field
 * added to a record must be added to each of them. An unset optional becomes null in the JSON and
 * None in the text.
 */
#include "fotowellpro/structures/post_records.hpp"

#include "fotowellpro/python_float.hpp"
#include "fotowellpro/structures/format_values.hpp"

namespace fotowellpro {

namespace {

// Tests whether the optional holds something, not what it holds: a has_public_page of false comes
// out as false, and only an unset one as null.
Json optional_json(const auto& value) {
    return value ? Json(*value) : Json(nullptr);
}

std::string optional_repr(const std::optional<std::string>& value) {
    return value ? FormatValue::text(*value).repr() : "None";
}

}  // namespace

Json PostSidecarNode::to_json() const {
    return Json{{"is_video", is_video},
                {"display_url", display_url},
                {"video_url", optional_json(video_url)}};
}

std::optional<FormatValue> PostSidecarNode::attribute(std::string_view field) const {
    if (field == "is_video")
        return FormatValue::boolean(is_video);
    if (field == "display_url")
        return FormatValue::text(display_url);
    if (field == "video_url")
        return FormatValue::optional_text(video_url);
    // Reached only when the name matches no field; the comparison is exact and case-sensitive.
    return std::nullopt;
}

std::string PostSidecarNode::text() const {
    return "PostSidecarNode(is_video=" + std::string(is_video ? "True" : "False") +
           ", display_url=" + FormatValue::text(display_url).repr() +
           ", video_url=" + optional_repr(video_url) + ")";
}

Json PostLocation::to_json() const {
    return Json{{"id", id},
                {"name", optional_json(name)},
                {"slug", optional_json(slug)},
                {"has_public_page", optional_json(has_public_page)},
                {"lat", optional_json(lat)},
                {"lng", optional_json(lng)}};
}

std::optional<FormatValue> PostLocation::attribute(std::string_view field) const {
    if (field == "id")
        return FormatValue::integer(id);
    if (field == "name")
        return FormatValue::optional_text(name);
    if (field == "slug")
        return FormatValue::optional_text(slug);
    if (field == "has_public_page")
        return optional_boolean(has_public_page);
    if (field == "lat")
        return optional_real(lat);
    if (field == "lng")
        return optional_real(lng);
    return std::nullopt;
}

std::string PostLocation::text() const {
    // Coordinates go through python_float_repr, not std::to_string, which would cut them to six
    // decimals.
    auto real = [](const std::optional<double>& value) {
        return value ? python_float_repr(*value) : std::string("None");
    };
    return "PostLocation(id=" + std::to_string(id) + ", name=" + optional_repr(name) +
           ", slug=" + optional_repr(slug) + ", has_public_page=" +
           (has_public_page ? (*has_public_page ? "True" : "False") : "None") +
           ", lat=" + real(lat) + ", lng=" + real(lng) + ")";
}

}  // namespace fotowellpro
