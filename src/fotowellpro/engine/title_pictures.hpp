#pragma once
#include <optional>
#include <string>

#include "fotowellpro/format/download_target.hpp"
#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "fotowellpro/structures/hashtag.hpp"
#include "fotowellpro/structures/profile.hpp"

namespace fotowellpro {

// Downloads a picture that belongs to no post into the target's directory,
// named by title_pattern after the server's Last-Modified time (".jpg"). A
// file of that name is kept when not logged in, or when it is at least as
// large as the announced length. Connection failures are retried.
void download_title_pic(FotowellPro& engine, const std::string& url, const DownloadTarget& target,
                        const std::string& name_suffix, const std::optional<Profile>& owner_profile,
                        int attempt = 1);

// The profile's picture, into the directory of its lower-cased user name.
void download_profilepic(FotowellPro& engine, const Profile& profile);

// The hashtag's picture, into the directory of "#" and its name.
void download_hashtag_profilepic(FotowellPro& engine, const Hashtag& hashtag);

}  // namespace fotowellpro
