/*
 * Saves one media file under a name whose extension comes from the answer's Content-Type or,
 * failing that, from the address. download_pic first tests the disk for the name the address
 * promises, then takes the data from the spool, from a prefetched answer or from a new request, in
 * that order. Once the served type is known, a differing name is tested too before anything is put
 * in place. The whole sequence runs inside the retry wrapper, so a connection failure at any step
 * starts it again from the disk test.
 */
#include "fotowellpro/engine/download_pic.hpp"

#include "fotowellpro/ascii.hpp"

#include <cctype>
#include <filesystem>
#include <utility>

#include "fotowellpro/engine/engine_wrappers.hpp"
#include "fotowellpro/engine/file_times.hpp"
#include "fotowellpro/engine/media_presence.hpp"
#include "fotowellpro/engine/media_spool.hpp"
#include "fotowellpro/format/sanitize_path.hpp"

namespace fotowellpro {

std::string nominal_extension(std::string_view url, bool force_windows_path) {
    // Tries each dot in turn, as host names and folders have dots too. In "a.b/c.jpg?x=1" the run
    // after the first dot stops at "/", so the search moves on and finds "jpg" before the "?".
    for (std::size_t dot = url.find('.'); dot != std::string_view::npos;
         dot = url.find('.', dot + 1)) {
        std::size_t end = dot + 1;
        while (end < url.size() && (ascii_islower(static_cast<unsigned char>(url[end])) ||
                                    ascii_isdigit(static_cast<unsigned char>(url[end]))))
            ++end;
        if (end < url.size() && url[end] == '?')
            return std::string(url.substr(dot + 1, end - dot - 1));
    }
    // Without such a run the tail is used: "a.b/c.mp4" gives "mp4". It may hold any characters,
    // hence the sanitizing; the run above can hold only letters and digits.
    return sanitize_path(url.size() > 3 ? url.substr(url.size() - 3) : url, force_windows_path);
}

std::string content_type_extension(std::string_view content_type, bool force_windows_path) {
    if (content_type.empty())
        return {};
    // With no ";" find gives npos, and substr then takes the whole value.
    std::string_view media_type = content_type.substr(0, content_type.find(';'));
    const std::size_t slash = media_type.rfind('/');
    if (slash != std::string_view::npos)
        media_type.remove_prefix(slash + 1);
    std::string extension = "." + std::string(media_type);
    for (char& c : extension)
        c = static_cast<char>(ascii_tolower(static_cast<unsigned char>(c)));
    // Respells each "jpeg" as "jpg", so the served name equals the nominal one for the usual
    // picture address. The search resumes after the three letters just put in.
    for (std::size_t at = extension.find("jpeg"); at != std::string::npos;
         at = extension.find("jpeg", at + 3))
        extension.replace(at, 4, "jpg");
    return "." + sanitize_path(std::string_view(extension).substr(1), force_windows_path);
}

std::string served_file_name(const std::string& base, std::string_view url,
                             const std::optional<std::string>& content_type,
                             bool force_windows_path) {
    if (content_type && !content_type->empty())
        return base + content_type_extension(*content_type, force_windows_path);
    return base + "." + nominal_extension(url, force_windows_path);
}

namespace {

// Saves an answer spooled ahead as a direct download would have: the same
// tests of the disk, the same log line, the same file and time.
bool save_spooled(FotowellProContext& context, const SpooledMedia& spooled,
                  const std::string& nominal_name, const DateTime& mtime) {
    // The caller has already tested nominal_name, so only a differing name needs a look at the
    // disk. The spooled data is dropped when that file exists.
    if (spooled.name != nominal_name && media_present_noting(context, spooled.name)) {
        discard_spooled(spooled);
        return false;
    }
    context.log(spooled.name, " ", true);
    // A failure met while spooling surfaces here, inside the retried operation, so a connection
    // error leads to a fresh request on the next attempt.
    if (spooled.error)
        std::rethrow_exception(spooled.error);
    // The spooled data lies complete under the ".temp" name; renaming makes it appear under its
    // final name in one step.
    std::filesystem::rename(spooled.name + ".temp", spooled.name);
    set_file_times(spooled.name, mtime);
    return true;
}

}  // namespace

bool download_pic(FotowellPro& engine, const std::string& filename, const std::string& url,
                  const DateTime& mtime, const std::optional<std::string>& filename_suffix,
                  int attempt) {
    FotowellProContext& context = engine.context();
    std::vector<std::string> printable{quoted_argument(filename), quoted_argument(url)};
    // A retry asks again rather than take what was fetched ahead.
    bool first_try = true;
    return _retry_on_connection_error(
        context, "download_pic", printable,
        [&]() {
            const std::string base = filename_suffix ? filename + "_" + *filename_suffix : filename;
            const std::string nominal_name =
                base + "." + nominal_extension(url, engine.settings().sanitize_paths);
            // Comes before any claim or request, so a file already there costs no transfer.
            if (media_present_noting(context, nominal_name))
                return false;
            std::optional<HttpResponse> prefetched;
            // The flag is cleared before either claim, so even a claim that throws is not repeated
            // by the retry.
            if (std::exchange(first_try, false)) {
                if (const std::optional<SpooledMedia> spooled = engine.claim_spooled(url, base))
                    return save_spooled(context, *spooled, nominal_name, mtime);
                prefetched = engine.claim_prefetched(url);
            }
            HttpResponse response = prefetched ? std::move(*prefetched) : context.get_raw(url);
            const std::string final_name = served_file_name(
                base, url, response.header("Content-Type"), engine.settings().sanitize_paths);
            // The served type can differ from the address: a nominal "p.jpg" answered with
            // image/webp becomes "p.webp", which may be there from an earlier run.
            if (final_name != nominal_name && media_present_noting(context, final_name))
                return false;
            context.write_raw(response, final_name);
            // Must follow the write, which would otherwise set the modification time anew.
            set_file_times(final_name, mtime);
            return true;
        },
        attempt);
}

}  // namespace fotowellpro
