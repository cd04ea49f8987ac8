/*
 * Runs the collection downloads against a fake service and checks the log, the files left in the
 * sandbox and the stored stamps. A table drives the first test: each case empties the sandbox,
 * sets a stamp where the collection has one, downloads, and then sorts the files found into the
 * collection's own and its post's. The second test checks the exact file names of one post in two
 * kinds of folder, and the last one covers a hashtag's own files and a failed lookup.
 */
#include "fotowellpro/engine/collection_downloads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fake_instagram/fake_collections.hpp"
#include "fake_instagram/fake_media.hpp"
#include "fotowellpro/structures/profile_collections.hpp"
#include "signed_in_download_fixture.hpp"

namespace fotowell::testing {

using namespace ::fotowellpro;
namespace {

using CollectionDownloadTest = SignedInDownloadTest;

// The time of a collection's second post, as a stamp that leaves only the
// newest one to take.
DateTime second_newest(NodeIterator<Post> posts) {
    // Drops the newest post. The iterator is taken by value and used up here, so callers pass a
    // fresh one; the walk must hold at least two posts.
    posts.next();
    return posts.next()->date_local();
}

// Each collection logs its line first, then walks its posts into its own
// folder; tagged posts, reels and IGTV take only posts newer than their stamp
// and store the newest post's time.
TEST_F(CollectionDownloadTest, EachCollectionLogsItsLineAndFillsItsFolder) {
    // The count of two files for each post below depends on no .mp4 being written.
    settings.download_videos = false;
    FotowellPro& engine = signed_in();
    const Profile user = fake_user();
    using StampGetter = DateTime (LatestStamps::*)(const std::string&) const;
    using StampSetter = void (LatestStamps::*)(const std::string&, const DateTime&);
    // One collection to download. An empty source marks it as having no stamp: get and set are
    // then null, so each use of them below is guarded by check.source.
    struct Case {
        const char* name;
        std::function<void(LatestStamps*)> download;
        std::string first_line;
        std::string folder;
        // Files of the collection itself, beside its one post's.
        std::vector<std::string> own_files;
        // The source of a stamped collection, and its stamp's accessors.
        std::function<NodeIterator<Post>()> source;
        StampGetter get = nullptr;
        StampSetter set = nullptr;
    };
    const std::string location = std::to_string(fake::FAKE_LOCATION_ID);
    // The first four cases are held to one post by their count of 1. The three stamped ones pass
    // no count and stop at the stamp instead, which is why it must be the second newest post's
    // time.
    const std::vector<Case> cases = {
        {"feed",
         [&](LatestStamps*) { download_feed_posts(engine, 1); },
         "Retrieving pictures from your feed...",
         ":feed/",
         {},
         {},
         nullptr,
         nullptr},
        {"saved",
         [&](LatestStamps*) { download_saved_posts(engine, 1); },
         "Retrieving saved posts...",
         ":saved/",
         {},
         {},
         nullptr,
         nullptr},
        {"location",
         [&](LatestStamps*) { download_location(engine, location, 1); },
         "Retrieving pictures for location " + location + "...",
         "%" + location + "/",
         {},
         {},
         nullptr,
         nullptr},
        {"hashtag",
         [&](LatestStamps*) { download_hashtag(engine, "cats", 1, nullptr, false, false); },
         "Retrieving pictures with hashtag #cats...",
         "#cats/",
         {"#cats/#cats.json"},
         {},
         nullptr,
         nullptr},
        {"tagged",
         [&](LatestStamps* stamps) {
             download_tagged(engine, user, false, std::nullopt, nullptr, stamps);
         },
         "Retrieving tagged posts for profile fake_user.",
         "fake_user/:tagged/",
         {},
         [&] { return get_tagged_posts(user); },
         &LatestStamps::get_last_tagged_timestamp,
         &LatestStamps::set_last_tagged_timestamp},
        {"reels",
         [&](LatestStamps* stamps) { download_reels(engine, user, false, nullptr, stamps); },
         "Retrieving reels videos for profile fake_user.",
         "fake_user/",
         {},
         [&] { return get_reels(user); },
         &LatestStamps::get_last_reels_timestamp,
         &LatestStamps::set_last_reels_timestamp},
        {"igtv",
         [&](LatestStamps* stamps) { download_igtv(engine, user, false, nullptr, stamps); },
         "Retrieving IGTV videos for profile fake_user.",
         "fake_user/",
         {},
         [&] { return get_igtv_posts(user); },
         &LatestStamps::get_last_igtv_timestamp,
         &LatestStamps::set_last_igtv_timestamp},
    };
    for (const Case& check : cases) {
        SCOPED_TRACE(check.name);
        // Reels and IGTV share the folder fake_user/, so files left by one case would be counted
        // in the next.
        std::filesystem::remove_all(sandbox_dir());
        std::filesystem::create_directories(sandbox_dir());
        output->logged.clear();
        LatestStamps stamps(sandbox_dir() / "stamps.ini");
        std::optional<DateTime> newest;
        if (check.source) {
            // Taken before the download, as the value the stamp must have afterwards. Each call of
            // source() begins a new walk, so this one does not move the walk that second_newest
            // reads.
            newest = check.source().next()->date_local();
            (stamps.*check.set)(fake::FAKE_USERNAME, second_newest(check.source()));
        }
        // Collections without a stamp get a null pointer, although stamps exists in every round.
        check.download(check.source ? &stamps : nullptr);

        // The bracket must open the very next logged line, so a message slipped in between the two
        // fails the check.
        EXPECT_TRUE(output->logged.starts_with(check.first_line + "\n[")) << output->logged;
        // The streamed front() is evaluated only when the check fails, and then there is an error
        // to show.
        EXPECT_TRUE(output->errors.empty()) << output->errors.front();
        // One post: its picture and its structure file, in the folder.
        std::vector<std::string> posts;
        // What is neither the stamps file nor one of the collection's own files must belong to the
        // post. An unexpected extra file therefore raises the count and fails the test.
        for (const std::string& name : files())
            if (name != "stamps.ini" && std::find(check.own_files.begin(), check.own_files.end(),
                                                  name) == check.own_files.end())
                posts.push_back(name);
        for (const std::string& name : check.own_files)
            EXPECT_TRUE(std::filesystem::exists(sandbox_dir() / name)) << name;
        // Stops the test here on a wrong count, because the lines below index both entries. They
        // also need the picture first, as ".jpg" sorts before ".json".
        ASSERT_EQ(posts.size(), 2u) << ::testing::PrintToString(posts);
        EXPECT_TRUE(posts[0].starts_with(check.folder)) << posts[0];
        EXPECT_TRUE(posts[0].ends_with(".jpg")) << posts[0];
        // Cutting four characters removes ".jpg", so both files must share one stem: "a.jpg" asks
        // for "a.json".
        EXPECT_EQ(posts[1], posts[0].substr(0, posts[0].size() - 4) + ".json");
        if (check.source) {
            // Read through a second LatestStamps on the same path while the first is still alive,
            // so the new time must already have reached the file.
            EXPECT_EQ(epoch_microseconds((LatestStamps(sandbox_dir() / "stamps.ini").*
                                          check.get)(fake::FAKE_USERNAME)),
                      epoch_microseconds(*newest));
        }
    }
}

// A location's post and a tagged post, the same newest post of the fake's
// other feed (a video with a caption), land in their folders; tagged posts go below the profile's
// folder, whose colon is made safe with the other level when paths are.
TEST_F(CollectionDownloadTest, LocationAndTaggedPostTrees) {
    const fake::FakePost newest = server.hashtag_feed().post_at(0);
    const std::string location = std::to_string(fake::FAKE_LOCATION_ID);
    struct Case {
        const char* name;
        bool sanitize_paths;
        std::string folder;
    };
    // The folder also selects the download below: a leading "%" means the location, anything else
    // the tagged posts.
    for (const Case& check :
         {Case{"location", false, "%" + location}, Case{"tagged", false, "fake_user/:tagged"},
          Case{"tagged, safe paths", true, "fake_user/\uFF1Atagged"}}) {
        SCOPED_TRACE(check.name);
        std::filesystem::remove_all(sandbox_dir());
        std::filesystem::create_directories(sandbox_dir());
        settings.sanitize_paths = check.sanitize_paths;
        // Built anew for each case, after sanitize_paths is changed, since the settings are handed
        // over at construction.
        FotowellPro engine(settings);
        CapturedOutput captured(engine.context());
        sign_in(engine);
        // Made from an id and a username alone, and bound to this case's engine.
        const Profile user(engine.context(),
                           Json{{"id", fake::FAKE_USER_ID}, {"username", fake::FAKE_USERNAME}});
        if (check.folder.starts_with("%")) {
            download_location(engine, location, 1);
        } else {
            LatestStamps stamps(sandbox_dir() / "stamps.ini");
            // With the second newest post as the stamp, just the newest one is left to download,
            // matching the location's count of 1.
            stamps.set_last_tagged_timestamp(fake::FAKE_USERNAME,
                                             second_newest(get_tagged_posts(user)));
            download_tagged(engine, user, false, std::nullopt, nullptr, &stamps);
            // The stamps file lies in the sandbox too and would appear in the exact list compared
            // below.
            std::filesystem::remove(sandbox_dir() / "stamps.ini");
        }

        EXPECT_EQ(files(), (std::vector<std::string>{
                               check.folder + "/2023-11-16_04-13-20_UTC.jpg",
                               check.folder + "/2023-11-16_04-13-20_UTC.json",
                               check.folder + "/2023-11-16_04-13-20_UTC.mp4",
                               check.folder + "/2023-11-16_04-13-20_UTC.txt",
                           }));
        // The file's modification time must be the time the post was taken, not the time of the
        // download.
        EXPECT_EQ(mtime_of(check.folder + "/2023-11-16_04-13-20_UTC.mp4"), newest.taken_at);
        const Json metadata = parse_json(read(check.folder + "/2023-11-16_04-13-20_UTC.json"));
        EXPECT_EQ(metadata["node"]["shortcode"], newest.shortcode);
    }
}

// A hashtag brings its picture and metadata file beside its posts; one that
// cannot be looked up is reported and ends the download without an error.
TEST_F(CollectionDownloadTest, HashtagPictureAndUnknownHashtag) {
    download_hashtag(signed_in(), "nosuchtag", 1);
    ASSERT_EQ(output->errors.size(), 1u);
    // Only the start is compared; the reason that follows comes from the failed lookup.
    EXPECT_TRUE(output->errors.front().starts_with("Get hashtag #nosuchtag: "))
        << output->errors.front();
    EXPECT_TRUE(files().empty());

    // The same captured output serves both downloads, so the expected error has to go before the
    // next check for none.
    output->errors.clear();
    // Even with a count of 0 the hashtag's own picture and metadata file must arrive. The checks
    // below look at those two and not at posts.
    download_hashtag(signed_in(), "cats", 0);
    EXPECT_TRUE(output->errors.empty()) << output->errors.front();
    std::vector<std::string> pictures;
    for (const std::string& name : files())
        if (name.ends_with("_profile_pic.jpg"))
            pictures.push_back(name);
    EXPECT_EQ(pictures.size(), 1u) << ::testing::PrintToString(files());
    // The size check above does not end the test, so front() is reached only when there is a
    // picture.
    EXPECT_TRUE(pictures.empty() || pictures.front().starts_with("#cats/"));
    EXPECT_EQ(parse_json(read("#cats/#cats.json"))["node"]["name"], "cats");
}

}  // namespace
}  // namespace fotowell::testing
