/*
 * Checks the key that tells whether two downloads would write to the same folder. Each case varies
 * the folder, the name pattern or the target and compares the resulting key with a base key or a
 * literal path. No folder is created, so the paths need not exist.
 */
#include "app/target_folder.hpp"

#include <gtest/gtest.h>

namespace fotowell::testing {
namespace {

using app::DownloadRequest;
using app::TargetClassification;

// An absent folder stands for the home passed to the key; the default pattern gives a folder named
// after the target.
DownloadRequest request(std::optional<std::string> download_dir, std::string pattern = "{target}") {
    DownloadRequest made;
    made.download_dir = std::move(download_dir);
    made.dirname_pattern = std::move(pattern);
    return made;
}

TEST(TargetFolderKeyTest, EqualOnlyForJobsThatShareAFolder) {
    const std::filesystem::path home = "/home/me/Fotowell";
    const TargetClassification natgeo{app::TargetKind::profile, "natgeo"};
    auto key = [&](const DownloadRequest& r, const TargetClassification& t) {
        return app::target_folder_key(r, t, home);
    };
    const std::string base = key(request(std::nullopt), natgeo);
    EXPECT_EQ(base, "/home/me/Fotowell/natgeo");

    // The same folder, however it is spelled.
    for (const DownloadRequest& same :
         {request(""), request("   "), request("/home/me/Fotowell/"),
          request("/home/me/./x/../Fotowell"), request(std::nullopt, "  "),
          request(std::nullopt, " {target} ")})
        EXPECT_EQ(key(same, natgeo), base)
            << same.download_dir.value_or("null") << " " << same.dirname_pattern;
    // Names differing only in case share a key.
    EXPECT_EQ(key(request(std::nullopt), {app::TargetKind::profile, "NatGeo"}), base);

    // Different folders.
    EXPECT_EQ(key(request(std::nullopt), {app::TargetKind::hashtag, "natgeo"}),
              "/home/me/Fotowell/#natgeo");
    EXPECT_EQ(key(request("/other"), natgeo), "/other/natgeo");
    EXPECT_EQ(key(request(std::nullopt, "{target}/{profile}"), natgeo),
              "/home/me/Fotowell/natgeo/natgeo");
    // An absolute pattern replaces the home folder instead of being appended to it.
    EXPECT_EQ(key(request(std::nullopt, "/abs/{target}"), natgeo), "/abs/natgeo");
    // Without a placeholder, different targets meet in one folder and must share a key.
    EXPECT_EQ(key(request(std::nullopt, "all"), natgeo),
              key(request(std::nullopt, "all"), {app::TargetKind::profile, "nasa"}));
}

}  // namespace
}  // namespace fotowell::testing
