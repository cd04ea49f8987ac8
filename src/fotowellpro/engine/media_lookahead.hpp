#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "fotowellpro/engine/post_media_plan.hpp"
#include "fotowellpro/format/download_target.hpp"
#include "fotowellpro/iterators/node_iterator.hpp"
#include "fotowellpro/structures/post.hpp"

// Looking ahead in a download: the media address a download will ask for
// next is requested early through the engine's MediaPrefetcher, so it travels
// while files are written. Only addresses and names that come from records in
// hand are used, so no request is made out of turn; the download tests its
// file names again and takes the response by address. None of these fail:
// whatever goes wrong meets the download in its own turn.

namespace fotowellpro {

// Whether the directory and file name patterns use only fields a post answers
// from its own record, so that its names can be known ahead without a
// request; false for a malformed pattern.
bool names_need_only_post_record(std::string_view dirname_pattern,
                                 std::string_view filename_pattern) noexcept;

// The first file of the post after the current one of a walk, when that post
// is on the page already fetched and its record tells its files
// (planned_files_from_record).
void prefetch_next_picture(FotowellPro& engine, const NodeIterator<Post>& posts,
                           const DownloadTarget& target) noexcept;
// The same for a post already taken from the page.
void prefetch_post_picture(FotowellPro& engine, const Post& post,
                           const DownloadTarget& target) noexcept;

// How far a walk's spooling has gone: the next file to spool is file `file`
// (counting from 0) of the post numbered `post`.
struct SpoolCursor {
    std::int64_t post = 0;
    std::size_t file = 0;
};

// Spools whole answers for the parallel walk (MediaPrefetcher::spool): the
// files of the current post, numbered `number`, then those of the posts after
// it that peek(ahead) finds on the page in hand, until the window is full or
// wanted (when given) turns a post down or the next is numbered past last
// (when given). A post whose files need a request to
// be known is passed over. Spooling goes on from cursor, and moves it: a file
// asked for once is not planned again, so a wide window costs the walk no
// more per post than a narrow one.
void spool_posts_ahead(FotowellPro& engine, const Post& current, std::int64_t number,
                       const std::function<std::optional<Post>(std::size_t ahead)>& peek,
                       const std::function<bool(const Post&)>& wanted,
                       std::optional<std::int64_t> last, const DownloadTarget& target,
                       SpoolCursor& cursor) noexcept;

// One file of the current post, such as a carousel's next.
void prefetch_file(FotowellPro& engine, const PlannedFile& file) noexcept;

// A video post's video, while its thumbnail and caption are saved, when its
// address is in the post's own record. base is the post's file path.
void prefetch_video(FotowellPro& engine, const Post& post, const std::string& base) noexcept;

}  // namespace fotowellpro
