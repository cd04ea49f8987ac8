/*
 * Fetches pictures that belong to no post and stores them as ".jpg" files. The profile and hashtag
 * functions only choose the URL, target and owner; download_title_pic then requests the picture,
 * works out its file name and writes the body unless already_present accepts the file on disk. The
 * request has to come before the naming, because the name can depend on the Last-Modified header
 * and the size check reads Content-Length from the same response.
 */
#include "fotowellpro/engine/title_pictures.hpp"

#include <filesystem>

#include "fotowellpro/engine/engine_wrappers.hpp"
#include "fotowellpro/engine/file_times.hpp"
#include "fotowellpro/engine/media_presence.hpp"
#include "fotowellpro/engine/pattern_formatter.hpp"
#include "fotowellpro/engine/prepare_filename.hpp"
#include "fotowellpro/paths.hpp"
#include "fotowellpro/structures/title_pic.hpp"
#include "fotowellpro/text.hpp"

namespace fotowellpro {
namespace {

// "a/b/pic.jpg?x=1" gives "pic.jpg". Without a slash, rfind returns npos and adding 1 wraps to 0,
// so the text is kept from its start; without a question mark, nothing is cut from the end.
std::string last_segment(const std::string& url) {
    std::string segment = url.substr(url.rfind('/') + 1);
    return segment.substr(0, segment.find('?'));
}

// Decides from the disk first and from the response second; every doubtful case answers false,
// which leads to a new download.
bool already_present(FotowellProContext& context, const std::string& filename,
                     const HttpResponse& response) {
    const MediaFileState state = media_file_state(filename);
    if (state == MediaFileState::empty)
        note_empty_media(context, filename);
    if (state != MediaFileState::present)
        return false;
    std::error_code error;
    const auto size = std::filesystem::file_size(filename, error);
    if (error)
        return false;
    // Without a login any non-empty file is good enough, whatever its size.
    if (!context.is_logged_in())
        return true;
    const auto length = response.header("Content-Length");
    if (!length)
        return false;
    try {
        // A file of 5000 bytes is kept when 4800 are announced and replaced when 5200 are. stoull
        // throws on a length that is not a number or is too large, which counts as not present.
        return size >= std::stoull(*length);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

void download_title_pic(FotowellPro& engine, const std::string& url, const DownloadTarget& target,
                        const std::string& name_suffix, const std::optional<Profile>& owner_profile,
                        int attempt) {
    FotowellProContext& context = engine.context();
    std::vector<std::string> printable{quoted_argument(url), quoted_argument(target.text()),
                                       quoted_argument(name_suffix)};
    // The lambda holds the request as well as the write, so a retry starts with a fresh response
    // and works out the date and file name again.
    _retry_on_connection_error(
        context, "download_title_pic", printable,
        [&] {
            HttpResponse response = context.get_raw(url);
            std::optional<DateTime> date;
            if (const auto modified = response.header("Last-Modified"))
                date = utc_aware_from_timestamp(static_cast<double>(parse_http_date(*modified)));
            else
                response.text();
            // The date stays empty when the server sends no Last-Modified header.
            const TitlePic title_pic(owner_profile, target, name_suffix, last_segment(url), date);
            const PostPathFormatter formatter(title_pic, engine.settings().sanitize_paths);
            const NamedArguments arguments{{"target", target.value()}};
            const std::string joined =
                join_paths(formatter.format(engine.settings().dirname_pattern, arguments),
                           formatter.format(engine.settings().title_pattern, arguments));
            // The extension is added after the name is prepared and is ".jpg" whatever the URL
            // ends in.
            const std::string filename =
                prepare_filename(
                    joined, [&] { return url; }, engine.settings().sanitize_paths) +
                ".jpg";
            if (already_present(context, filename, response)) {
                context.log(filename + " already exists");
                return;
            }
            const auto parent = std::filesystem::path(filename).parent_path();
            // An empty parent means the current directory, where there is nothing to create.
            if (!parent.empty())
                std::filesystem::create_directories(parent);
            context.write_raw(response, filename);
            // Set after the write, since writing would move the modification time to now.
            if (date)
                set_file_times(filename, *date);
            context.log("");
        },
        attempt);
}

void download_profilepic(FotowellPro& engine, const Profile& profile) {
    download_title_pic(engine, profile.profile_pic_url(), unicode_lower(profile.username()),
                       "profile_pic", profile);
}

void download_hashtag_profilepic(FotowellPro& engine, const Hashtag& hashtag) {
    // The "#" keeps a hashtag's folder apart from that of a user with the same name.
    download_title_pic(engine, hashtag.profile_pic_url(), "#" + hashtag.name(), "profile_pic",
                       std::nullopt);
}

}  // namespace fotowellpro
