#pragma once
#include <string>

#include "fotowellpro/format/download_target.hpp"
#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "fotowellpro/structures/post.hpp"

namespace fotowellpro {

// Downloads what the settings ask for of one post into its directory: media,
// caption, location and metadata files. True when every media file called for
// was newly written (or none was called for), false when one already existed.
// A video without any video address is reported through the context's error
// output and skipped; the rest of the post is still saved.
bool download_post(FotowellPro& engine, const Post& post, const DownloadTarget& target);

}  // namespace fotowellpro
