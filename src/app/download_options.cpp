/*
 * Keeps the tables of download options and the loops that read them. A row ties a JSON name and a
 * default to a field of the request and, where the engine has a matching switch, to a field of its
 * settings through member pointers. Defaults, engine settings and the UI's list all come from
 * these rows, so a new box needs a request field and a row here, not a change to the loops.
 */
#include "app/download_options.hpp"

#include "app/download_request.hpp"

namespace fotowell::app {

using Settings = fotowellpro::FotowellProSettings;
using R = DownloadRequest;

// The table is built at the first call and lives until the program ends, so references to it stay
// valid. A row with nullptr last, such as posts, has no engine setting to copy into.
const std::vector<DownloadOption>& download_options() {
    using enum OptionTargets;
    // Display order; the request's JSON lists them in this order too.
    static const std::vector<DownloadOption> table = {
        {"posts", true, "Posts", "What to download", profile, &R::posts, nullptr},
        {"stories", false, "Stories (needs a session)", "What to download", profile, &R::stories,
         nullptr},
        {"highlights", false, "Highlights (needs a session)", "What to download", profile,
         &R::highlights, nullptr},
        {"reels", false, "Reels", "What to download", profile, &R::reels, nullptr},
        {"tagged", false, "Tagged posts", "What to download", profile, &R::tagged, nullptr},
        {"igtv", false, "IGTV videos", "What to download", profile, &R::igtv, nullptr},
        {"only_new", false, "Only new since the last download", "What to download", profile,
         &R::only_new, nullptr},
        {"download_pictures", true, "Pictures", "Media", all, &R::download_pictures,
         &Settings::download_pictures},
        {"download_videos", true, "Videos", "Media", all, &R::download_videos,
         &Settings::download_videos},
        {"download_video_thumbnails", true, "Video thumbnails", "Media", all,
         &R::download_video_thumbnails, &Settings::download_video_thumbnails},
        {"download_pictures_txt", true, "Caption files for pictures", "Captions", all,
         &R::download_pictures_txt, &Settings::download_pictures_txt},
        {"download_videos_txt", true, "Caption files for videos", "Captions", all,
         &R::download_videos_txt, &Settings::download_videos_txt},
        {"download_geotags", false, "Geotags (locations)", "Extras", all, &R::download_geotags,
         &Settings::download_geotags},
        {"download_comments", false, "Comments (needs a session)", "Extras", all,
         &R::download_comments, &Settings::download_comments},
        // Off here, although the engine's own default is on.
        {"save_metadata", false, "Metadata files", "Extras", all, &R::save_metadata,
         &Settings::save_metadata},
        {"post_subfolders", false, "A sub-folder for each post", "Layout", all, &R::post_subfolders,
         &Settings::post_subfolders},
        {"only_profile_pic", false, "Profile picture only", "Layout", profile, &R::only_profile_pic,
         nullptr},
    };
    return table;
}

// The numbers in a row are the default, the least and the greatest value: 4, within 1 to 16.
const std::vector<DownloadNumberOption>& download_number_options() {
    static const std::vector<DownloadNumberOption> table = {
        {"parallel_downloads", 4, 1, 16, &R::parallel_downloads, &Settings::parallel_downloads},
    };
    return table;
}

// The request's boolean and number fields have no initialisers of their own, so a field without a
// row would be left with an indeterminate value.
void apply_option_defaults(DownloadRequest& request) {
    for (const DownloadOption& option : download_options())
        request.*option.field = option.default_value;
    for (const DownloadNumberOption& option : download_number_options())
        request.*option.field = option.default_value;
}

// Settings without a row keep what the caller put there. The number rows are copied without a null
// test, so each of them must name a setting.
void apply_engine_options(const DownloadRequest& request, Settings& settings) {
    for (const DownloadOption& option : download_options())
        if (option.setting)
            settings.*option.setting = request.*option.field;
    for (const DownloadNumberOption& option : download_number_options())
        settings.*option.setting = request.*option.field;
}

Json download_options_json() {
    Json list = Json::array();
    for (const DownloadOption& option : download_options()) {
        // Both cases make a list, so the UI can treat targets alike for all options.
        Json targets =
            option.targets == OptionTargets::all ? Json{"profile", "hashtag"} : Json{"profile"};
        list.push_back(Json{{"name", option.name},
                            {"default", option.default_value},
                            {"label", option.label},
                            {"group", option.group},
                            {"targets", std::move(targets)}});
    }
    return list;
}

}  // namespace fotowell::app
