/*
 * Declares two plain value records attached to posts, a carousel medium and a place. Both derive
 * from FormatObject, so patterns can read their fields by name through attribute() or print them
 * whole through text(). Their data is set once by the constructor and sits in public fields, with
 * optionals marking what may be unknown.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "fotowellpro/format/format_value.hpp"
#include "fotowellpro/json.hpp"

namespace fotowellpro {

// One medium of a carousel post.
struct PostSidecarNode : FormatObject {
    // Takes the strings by value and moves them into the fields; inside each initializer the name
    // means the parameter, not the member.
    PostSidecarNode(bool is_video, std::string display_url, std::optional<std::string> video_url)
        : is_video(is_video),
          display_url(std::move(display_url)),
          video_url(std::move(video_url)) {}

    bool is_video;
    std::string display_url;
    std::optional<std::string> video_url;

    bool operator==(const PostSidecarNode& other) const {
        return is_video == other.is_video && display_url == other.display_url &&
               video_url == other.video_url;
    }
    // {"is_video", "display_url", "video_url"} in this order.
    Json to_json() const;

    std::optional<FormatValue> attribute(std::string_view name) const override;
    std::string text() const override;
    // PostLocation has no such override and keeps the answer of FormatObject.
    bool is_media_item() const override { return true; }
};

// The geotag of a post, or a place of a top search.
struct PostLocation : FormatObject {
    PostLocation(std::int64_t id, std::optional<std::string> name, std::optional<std::string> slug,
                 std::optional<bool> has_public_page, std::optional<double> lat,
                 std::optional<double> lng)
        : id(id),
          name(std::move(name)),
          slug(std::move(slug)),
          has_public_page(has_public_page),
          lat(lat),
          lng(lng) {}

    std::int64_t id;
    std::optional<std::string> name;
    std::optional<std::string> slug;
    std::optional<bool> has_public_page;
    std::optional<double> lat;
    std::optional<double> lng;

    // Coordinates are compared exactly, with no tolerance. An unset optional equals only another
    // unset one, so a place without lat differs from one at lat 0.0.
    bool operator==(const PostLocation& other) const {
        return id == other.id && name == other.name && slug == other.slug &&
               has_public_page == other.has_public_page && lat == other.lat && lng == other.lng;
    }
    // {"id", "name", "slug", "has_public_page", "lat", "lng"} in this order.
    Json to_json() const;

    std::optional<FormatValue> attribute(std::string_view name) const override;
    std::string text() const override;
};

}  // namespace fotowellpro
