#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fotowellpro {

// Writes a file so that its name only ever holds a complete file: the content
// goes to a temporary file in the same folder, made new for this writer (never
// through a link planted under its name), and commit() renames that over the
// target in one step. The target's folder must exist; creating folders is the
// caller's decision. Failures throw std::filesystem::filesystem_error naming
// the file.
class AtomicFileWriter {
  public:
    struct Options {
        // The temporary file is the target's name, a random part and this
        // suffix, so that writers of one target never share it.
        std::string temp_suffix = ".temp";
        // Media downloads leave the partial file behind on failure, under the
        // target's name plus the suffix alone; the next attempt replaces it.
        bool keep_temp_on_failure = false;
        // Exact permission bits of the new file (independent of the umask), set
        // before any content is written; otherwise the usual 0666 minus umask.
        std::optional<std::filesystem::perms> permissions;
        // Flushes the content to the disk before the rename and the folder
        // after it, so that a power loss leaves the old file or the new one,
        // never an empty one. For small files whose loss costs more than the
        // flush: structures, resume and session files, settings, stamps.
        bool durable = false;
        // With durable: whether the folder is flushed too. Without it a power
        // loss may undo the rename, leaving the old file or none, which
        // costs only a second write where files come in thousands.
        bool durable_folder = true;
    };

    // Creates the temporary file.
    explicit AtomicFileWriter(std::filesystem::path target);
    AtomicFileWriter(std::filesystem::path target, Options options);
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
    // Without a commit, closes and (unless kept) removes the temporary file.
    ~AtomicFileWriter();

    void write(std::string_view data);
    // Closes the temporary file, checking for late write errors, and renames it
    // over the target. On failure the temporary file is handled as in the
    // destructor. No writes are allowed afterwards.
    void commit();

    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temp_path() const { return temp_path_; }

  private:
    void close_or_throw();
    void abandon() noexcept;
    [[noreturn]] void fail(const std::string& what, int error_number);

    std::filesystem::path target_;
    std::filesystem::path temp_path_;
    Options options_;
    int fd_ = -1;
    bool finished_ = false;
};

// Creates `path` as a new, empty file open for writing and returns its
// descriptor, replacing whatever had that name (a stale partial file, or a
// link planted there) without ever following a link. Throws
// std::filesystem::filesystem_error.
int create_fresh_file(const std::filesystem::path& path);

// The whole content through an AtomicFileWriter; the temporary file never
// survives a failure here.
void write_file_atomically(const std::filesystem::path& target, std::string_view content,
                           std::string_view temp_suffix = ".temp");

// The same, flushed as AtomicFileWriter::Options::durable says.
void write_file_durably(const std::filesystem::path& target, std::string_view content);

// The same with only the content flushed (durable without durable_folder):
// for the per-post files of a download, where a folder flush per file would
// cost more than writing a lost file again.
void write_file_flushed(const std::filesystem::path& target, std::string_view content);

// Flushes a folder's entries to the disk, so that a rename into it survives a
// power loss.
void sync_folder(const std::filesystem::path& folder);

}  // namespace fotowellpro
