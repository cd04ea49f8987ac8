/*
 * Gives the file names expected from a download of the 14-post feed and the content each should
 * have. Both functions work from one table: a row's stem and kind decide the names, and its
 * position gives the post number used in the content. Rows must therefore stay in feed order,
 * oldest first.
 */
#include "fake_instagram/fourteen_post_tree.hpp"

#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "fake_instagram/fake_catalog.hpp"
#include "fake_instagram/fake_media.hpp"

namespace fotowell::fake_instagram {
namespace {

namespace fs = std::filesystem;

// The 14 posts of `fake-instagram --posts 14`, oldest first: their file
// stems and kinds (every 7th a carousel, every other 5th a video).
const std::vector<std::pair<std::string, PostKind>> FOURTEEN_POSTS = {
    {"2023-11-14_23-13-20_UTC", PostKind::picture},
    {"2023-11-15_00-13-20_UTC", PostKind::picture},
    {"2023-11-15_01-13-20_UTC", PostKind::picture},
    {"2023-11-15_02-13-20_UTC", PostKind::picture},
    {"2023-11-15_03-13-20_UTC", PostKind::video},
    {"2023-11-15_04-13-20_UTC", PostKind::picture},
    {"2023-11-15_05-13-20_UTC", PostKind::carousel},
    {"2023-11-15_06-13-20_UTC", PostKind::picture},
    {"2023-11-15_07-13-20_UTC", PostKind::picture},
    {"2023-11-15_08-13-20_UTC", PostKind::video},
    {"2023-11-15_09-13-20_UTC", PostKind::picture},
    {"2023-11-15_10-13-20_UTC", PostKind::picture},
    {"2023-11-15_11-13-20_UTC", PostKind::picture},
    {"2023-11-15_12-13-20_UTC", PostKind::carousel},
};

}  // namespace

// A post has a text file plus its media; a video also has a cover picture. Slide 2 of a carousel
// is a video, hence its two files. The table gives 10 * 2 + 2 * 3 + 2 * 5 = 36 names.
std::set<std::string> expected_files() {
    std::set<std::string> files;
    for (const auto& [stem, kind] : FOURTEEN_POSTS) {
        files.insert(stem + ".txt");
        if (kind == PostKind::carousel) {
            for (const char* slide : {"_1.jpg", "_2.jpg", "_2.mp4", "_3.jpg"})
                files.insert(stem + slide);
            continue;
        }
        files.insert(stem + ".jpg");
        if (kind == PostKind::video)
            files.insert(stem + ".mp4");
    }
    return files;
}

// The bytes the fake serves for a file of the 14-post feed, by its name.
std::string served_bytes(const std::string& feed, const std::string& name) {
    // The stems are distinct and equally long, so a name can start with at most one of them.
    for (std::size_t i = 0; i < FOURTEEN_POSTS.size(); ++i) {
        const std::string& stem = FOURTEEN_POSTS[i].first;
        if (!name.starts_with(stem))
            continue;
        const std::string number = std::to_string(i + 1);
        const std::string rest = name.substr(stem.size());
        if (rest == ".txt")
            return "Fake post " + number + " #" + feed + "\n";
        // Keeps the underscore and one digit, enough for slides up to 9. For
        // "2023-11-15_05-13-20_UTC_2.mp4", the seventh post, the path becomes
        // "/fake/<feed>/7_2.mp4".
        const std::string slide = rest.starts_with("_") ? "_" + rest.substr(1, 1) : "";
        const std::string path = "/fake/" + feed + "/" + number + slide;
        // The path is the label stored inside the media, so a file with another post's or slide's
        // content differs in its bytes.
        return rest.ends_with(".mp4") ? tiny_mp4(path + ".mp4") : tiny_jpeg(path + ".jpg");
    }
    // A name with no matching stem gets this text, which equals neither a post text nor a media
    // body.
    return "<not a file of the feed>";
}

}  // namespace fotowell::fake_instagram
