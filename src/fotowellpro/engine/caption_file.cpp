/*
 * Keeps a caption in a text file and earlier, differing captions in numbered files beside it.
 * save_caption compares the new text with the present file, shifts the old versions up by renaming
 * when they differ, then writes and dates the new one. The log lines on the way use
 * caption_excerpt as a short form.
 */
#include "fotowellpro/engine/caption_file.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fotowellpro/atomic_file.hpp"
#include "fotowellpro/engine/file_times.hpp"
#include "fotowellpro/format/utf8_characters.hpp"
#include "fotowellpro/text.hpp"
#include "fotowellpro/utf8.hpp"

namespace fotowellpro {
namespace {

std::string fold_crlf(std::string_view bytes) {
    std::string folded;
    folded.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A carriage return is dropped just before a line feed; a lone one stays and counts as a
        // difference.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        folded += bytes[i];
    }
    return folded;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::filesystem::filesystem_error("cannot read", path,
                                                std::make_error_code(std::errc::io_error));
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string old_name(const std::string& stem, int number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d", number);
    return stem + "_old_" + digits + ".txt";
}

}  // namespace

std::string caption_excerpt(std::string_view text) {
    std::string one_line(text);
    for (char& c : one_line)
        if (c == '\n')
            c = ' ';
    const std::string_view stripped = strip_space(one_line);
    const auto characters = split_characters(stripped);
    std::string shown;
    // Lengths count characters, not bytes. A text of 31 is shown whole; one of 32 becomes 29
    // characters and the ellipsis.
    if (characters.size() > 31) {
        for (std::size_t i = 0; i < 29; ++i)
            shown += characters[i];
        shown += "\u2026";
    } else {
        shown = stripped;
    }
    return "[" + shown + "]";
}

void save_caption(FotowellPro& engine, const std::string& filename, const DateTime& mtime,
                  const std::string& caption) {
    FotowellProContext& context = engine.context();
    const std::string path = filename + ".txt";
    const std::string content = caption + "\n";
    std::error_code status_error;
    const bool present = std::filesystem::exists(path, status_error);
    // exists answers false on an error too; without this check a file that cannot be inspected
    // would be taken for absent and replaced with no old copy kept.
    if (status_error)
        throw std::filesystem::filesystem_error("cannot inspect", path, status_error);
    if (present) {
        const std::string old_content = read_file(path);
        if (fold_crlf(old_content) == fold_crlf(content)) {
            context.log(caption_excerpt(content) + " unchanged", " ", true);
            return;
        }
        // The search stops at the first gap in the numbers, so versions beyond a gap keep their
        // names.
        int free_number = 1;
        while (std::filesystem::exists(old_name(filename, free_number)))
            ++free_number;
        // Renaming runs from the highest number down, since the other direction would overwrite.
        // With _old_01 and _old_02 there, free_number is 3: 02 becomes 03, 01 becomes 02, and the
        // current file becomes 01.
        for (int k = free_number; k >= 1; --k)
            std::filesystem::rename(k == 1 ? path : old_name(filename, k - 1),
                                    old_name(filename, k));
        // An old file that is not UTF-8 cannot be shown; the short form says enough.
        context.log(
            is_valid_utf8(old_content) ? caption_excerpt(old_content) + " updated" : "txt updated",
            " ", true);
    }
    context.log(caption_excerpt(content), " ", true);
    write_file_atomically(path, content);
    // Dated last, because writing the file gives it a fresh modification time.
    set_file_times(path, mtime);
}

}  // namespace fotowellpro
