// Feeds arbitrary bytes, as the latest-stamps file, to the stamps store. A file
// is either refused with IniParseError or read; then every stamp of every
// profile reads without failing, a stamp read back from its own text is the
// same instant, and the file's document renders to a text that reads the same.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fotowellpro/engine/ini_document.hpp"
#include "fotowellpro/engine/latest_stamps.hpp"
#include "fuzz_support.hpp"

namespace {

const std::filesystem::path& stamps_file() {
    static const std::filesystem::path path = [] {
        auto folder =
            std::filesystem::temp_directory_path() / ("stamps_fuzz." + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        return folder / "latest-stamps.ini";
    }();
    return path;
}

void check_stamp(const fotowellpro::DateTime& time) {
    const std::string text = fotowellpro::format_stamp(time);
    const auto again = fotowellpro::parse_stamp(text);
    // The epoch fallback of a missing stamp is naive and has no offset to
    // write, so only aware stamps must read back.
    if (!time.utc_offset_seconds)
        return;
    if (!again)
        fuzz::fail("a stamp's own text does not read as a stamp: " + text);
    if (fotowellpro::epoch_microseconds(*again) != fotowellpro::epoch_microseconds(time))
        fuzz::fail("a stamp reads back as another instant: " + text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::ofstream(stamps_file(), std::ios::binary | std::ios::trunc).write(input.data(), size);
    try {
        const fotowellpro::LatestStamps stamps(stamps_file());
        const fotowellpro::IniDocument document = fotowellpro::IniDocument::parse(input);
        const std::string rendered = document.render();
        if (fotowellpro::IniDocument::parse(rendered).render() != rendered)
            fuzz::fail("a rendered stamps file reads as another");
        // Each "[name]" line of the rendered text is a profile's section.
        for (std::size_t start = 0; start < rendered.size();) {
            const std::size_t end = rendered.find('\n', start);
            const std::string_view row = std::string_view(rendered).substr(start, end - start);
            start = end == std::string::npos ? rendered.size() : end + 1;
            if (row.size() < 2 || row.front() != '[' || row.back() != ']')
                continue;
            const std::string profile(row.substr(1, row.size() - 2));
            stamps.get_profile_id(profile);
            stamps.get_profile_pic(profile);
            check_stamp(stamps.get_last_post_timestamp(profile));
            check_stamp(stamps.get_last_tagged_timestamp(profile));
            check_stamp(stamps.get_last_reels_timestamp(profile));
            check_stamp(stamps.get_last_igtv_timestamp(profile));
            check_stamp(stamps.get_last_story_timestamp(profile));
        }
    } catch (const fotowellpro::IniParseError&) {
    }
    return 0;
}
