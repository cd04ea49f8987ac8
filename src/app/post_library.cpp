/*
 * Turns a flat list of file names into posts, working from names and times alone without opening a
 * file. Each name is first classified into a role and a stem. All stems are collected before any
 * file is grouped, since whether a "_N" ending means a carousel slide depends on the other names.
 * The groups that hold media or a caption then become posts and are sorted. Extensions match in
 * any case, while file names and keys keep their own.
 */
#include "app/post_library.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace fotowell::app {

namespace {

enum class Role { picture, video, caption, old_caption, location, comments, metadata, other };

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string lower(std::string text) {
    // std::tolower is defined for unsigned char values; a negative char, as UTF-8 bytes can be,
    // must be cast first.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool all_digits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The file's role and its stem: the name without extension and role suffix.
std::pair<Role, std::string> classify(const std::string& name) {
    // Lowering goes byte by byte and keeps the length, so a tail counted on `low` cuts the same
    // bytes off `name`. The longer endings come first: tested after ".txt", "_location.txt" would
    // pass for a caption, and "_comments.json" after ".json" for metadata.
    const std::string low = lower(name);
    auto stem = [&](std::size_t tail) { return name.substr(0, name.size() - tail); };
    if (ends_with(low, "_location.txt"))
        return {Role::location, stem(13)};
    if (ends_with(low, "_comments.json"))
        return {Role::comments, stem(14)};
    if (ends_with(low, ".json.xz"))
        return {Role::metadata, stem(8)};
    if (ends_with(low, ".json"))
        return {Role::metadata, stem(5)};
    if (ends_with(low, ".txt")) {
        const std::string base = stem(4);
        // "a_old_2.txt" is an older caption of "a", while "a_old_b.txt" is a current caption with
        // the stem "a_old_b".
        const std::size_t old = base.rfind("_old_");
        if (old != std::string::npos && all_digits(base.substr(old + 5)))
            return {Role::old_caption, base.substr(0, old)};
        return {Role::caption, base};
    }
    const std::size_t dot = low.rfind('.');
    // A leading dot alone starts no extension, so ".jpg" is not a picture with an empty stem.
    if (dot == std::string::npos || dot == 0)
        return {Role::other, name};
    static const std::set<std::string> pictures{"jpg", "jpeg", "png", "webp", "gif", "heic", "bmp"};
    static const std::set<std::string> videos{"mp4", "m4v", "mov", "webm"};
    const std::string ext = low.substr(dot + 1);
    if (pictures.count(ext))
        return {Role::picture, name.substr(0, dot)};
    if (videos.count(ext))
        return {Role::video, name.substr(0, dot)};
    return {Role::other, name};
}

struct Media {
    std::string name;
    Role role;
    std::int64_t mtime;
};

struct Group {
    // Picture and video by slide number, so slide 10 follows slide 2; files that are no numbered
    // slide go under 0.
    std::map<int, std::pair<std::optional<std::string>, std::optional<std::string>>> slides;
    LibraryPost post;
    bool has_slides_or_caption = false;
    std::int64_t date = 0;
};

}  // namespace

bool LibraryPost::has_video() const {
    return std::any_of(slides.begin(), slides.end(),
                       [](const PostSlide& s) { return s.video.has_value(); });
}

std::vector<LibraryPost> group_posts(const std::vector<LibraryFile>& files) {
    std::vector<std::pair<Media, std::string>> media;  // with its stem
    std::set<std::string> stems;
    for (const LibraryFile& file : files) {
        auto [role, stem] = classify(file.name);
        if (role == Role::other)
            continue;
        stems.insert(stem);
        media.push_back({Media{file.name, role, file.mtime}, stem});
    }
    // A "_N" ending makes a carousel slide only when its base is a post of
    // its own or has other slides: a pattern may end in digits by itself.
    std::map<std::string, int> numbered_per_base;
    // `stems` is a set, so "a_1.jpg" and "a_1.mp4" count once for "a": a video and its thumbnail
    // do not pass for two slides.
    for (const std::string& stem : stems) {
        const std::size_t cut = stem.rfind('_');
        if (cut != std::string::npos && all_digits(stem.substr(cut + 1)))
            ++numbered_per_base[stem.substr(0, cut)];
    }
    auto slide_of = [&](const std::string& stem) -> std::pair<std::string, int> {
        const std::size_t cut = stem.rfind('_');
        // At most three digits after the underscore make a slide number, which also keeps
        // std::stoi in range: "a_123" can be a slide, "a_1234" cannot.
        if (cut == std::string::npos || !all_digits(stem.substr(cut + 1)) || stem.size() - cut > 4)
            return {stem, 0};
        const std::string base = stem.substr(0, cut);
        // "a_1" and "a_2" give "a" a count of 2, so both are its slides. "trip_05" alone counts 1
        // and stays its own post, unless the stem "trip" exists too.
        if (stems.count(base) || numbered_per_base[base] > 1)
            return {base, std::stoi(stem.substr(cut + 1))};
        return {stem, 0};
    };

    std::map<std::string, Group> groups;
    for (const auto& [file, stem] : media) {
        if (file.role == Role::picture || file.role == Role::video) {
            auto [base, slide] = slide_of(stem);
            Group& group = groups[base];
            auto& [picture, video] = group.slides[slide];
            (file.role == Role::picture ? picture : video) = file.name;
            group.has_slides_or_caption = true;
            group.date = std::max(group.date, file.mtime);
            continue;
        }
        // The remaining roles go by their whole stem, without slide_of. Of these only a caption
        // updates the date or lets the group become a post.
        Group& group = groups[stem];
        switch (file.role) {
            case Role::caption:
                group.post.caption = file.name;
                group.has_slides_or_caption = true;
                group.date = std::max(group.date, file.mtime);
                break;
            case Role::location:
                group.post.location = file.name;
                break;
            case Role::comments:
                group.post.comments = file.name;
                break;
            case Role::metadata:
                group.post.metadata = file.name;
                break;
            // Older captions end here and leave no trace in the post, though their stems did count
            // in slide_of.
            default:
                break;
        }
    }

    std::vector<LibraryPost> posts;
    for (auto& [key, group] : groups) {
        if (!group.has_slides_or_caption)
            continue;
        LibraryPost post = std::move(group.post);
        post.key = key;
        post.date = group.date;
        for (auto& [index, slide] : group.slides)
            post.slides.push_back(PostSlide{std::move(slide.first), std::move(slide.second)});
        posts.push_back(std::move(post));
    }
    // Keys are unique, so breaking equal dates by key gives the same order on every call.
    std::sort(posts.begin(), posts.end(), [](const LibraryPost& a, const LibraryPost& b) {
        return a.date != b.date ? a.date > b.date : a.key > b.key;
    });
    return posts;
}

}  // namespace fotowell::app
