#include "fotowellpro/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "fotowellpro/random.hpp"

namespace fotowellpro {

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target)
    : AtomicFileWriter(std::move(target), Options{}) {}

namespace {

constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

[[noreturn]] void throw_cannot_create(const std::filesystem::path& path, int error_number) {
    throw std::filesystem::filesystem_error("cannot create temporary file", path,
                                            std::error_code(error_number, std::generic_category()));
}

// "<target>.<16 hex digits><suffix>": one name per writer.
std::filesystem::path unique_temp_path(const std::filesystem::path& target,
                                       std::string_view suffix) {
    std::filesystem::path temp = target;
    temp += ".";
    temp += random_hex64();
    temp += suffix;
    return temp;
}

// A new file under a name nobody else uses; a name taken meanwhile is drawn again.
int create_unique_temp(const std::filesystem::path& target, std::string_view suffix,
                       std::filesystem::path& temp) {
    for (int attempt = 0;; ++attempt) {
        temp = unique_temp_path(target, suffix);
        const int fd = ::open(temp.c_str(), kCreateFlags, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST || attempt == 8)
            throw_cannot_create(temp, errno);
    }
}

}  // namespace

int create_fresh_file(const std::filesystem::path& path) {
    // Removing first turns a planted link into a plain new file; O_EXCL refuses
    // a link planted again between the two calls.
    for (int attempt = 0;; ++attempt) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            throw_cannot_create(path, errno);
        const int fd = ::open(path.c_str(), kCreateFlags, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST || attempt == 8)
            throw_cannot_create(path, errno);
    }
}

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target, Options options)
    : target_(std::move(target)), options_(std::move(options)) {
    try {
        if (options_.keep_temp_on_failure) {
            temp_path_ = target_;
            temp_path_ += options_.temp_suffix;
            fd_ = create_fresh_file(temp_path_);
        } else {
            fd_ = create_unique_temp(target_, options_.temp_suffix, temp_path_);
        }
    } catch (...) {
        finished_ = true;  // nothing of ours to clean up
        throw;
    }
    if (options_.permissions &&
        ::fchmod(fd_, static_cast<mode_t>(*options_.permissions & std::filesystem::perms::mask)) !=
            0)
        fail("cannot set permissions of temporary file", errno);
}

AtomicFileWriter::~AtomicFileWriter() {
    if (!finished_)
        abandon();
}

namespace {

std::filesystem::path folder_of(const std::filesystem::path& file) {
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// 0, or the errno of the write that failed.
int write_fully(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

}  // namespace

void AtomicFileWriter::write(std::string_view data) {
    if (finished_)
        throw std::logic_error("write after the atomic file was finished");
    if (int error_number = write_fully(fd_, data))
        fail("cannot write temporary file", error_number);
}

void AtomicFileWriter::commit() {
    if (finished_)
        throw std::logic_error("commit after the atomic file was finished");
    if (options_.durable && ::fdatasync(fd_) != 0)
        fail("cannot flush temporary file", errno);
    close_or_throw();
    if (std::rename(temp_path_.c_str(), target_.c_str()) != 0)
        fail("cannot move temporary file over " + target_.string(), errno);
    finished_ = true;
    if (options_.durable && options_.durable_folder)
        sync_folder(folder_of(target_));
}

void AtomicFileWriter::close_or_throw() {
    int fd = std::exchange(fd_, -1);
    // Network file systems may report a failed write only here. The descriptor
    // is gone after close whatever it returns, so EINTR is not retried.
    if (::close(fd) != 0 && errno != EINTR)
        fail("cannot close temporary file", errno);
}

void AtomicFileWriter::abandon() noexcept {
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    if (!options_.keep_temp_on_failure)
        ::unlink(temp_path_.c_str());
    finished_ = true;
}

void AtomicFileWriter::fail(const std::string& what, int error_number) {
    abandon();
    throw std::filesystem::filesystem_error(what, temp_path_,
                                            std::error_code(error_number, std::generic_category()));
}

namespace {

enum class Flush { none, content, content_and_folder };

#ifdef O_TMPFILE
// Writes the content into a file without a name in the target's folder, then
// links it in: a new file costs one change of its folder instead of a create
// and a rename, which counts when a profile holds thousands of small files,
// and a crash leaves no temporary file behind. An existing target is replaced
// through the temporary name. False when the file system or a missing /proc
// cannot do this; nothing was changed then.
bool write_unnamed(const std::filesystem::path& target, std::string_view content,
                   std::string_view temp_suffix, Flush flush) {
    const std::filesystem::path folder = folder_of(target);
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (int error_number = write_fully(fd, content))
        throw std::filesystem::filesystem_error(
            "cannot write temporary file", target,
            std::error_code(error_number, std::generic_category()));
    if (flush != Flush::none && ::fdatasync(fd) != 0)
        throw std::filesystem::filesystem_error("cannot flush temporary file", target,
                                                std::error_code(errno, std::generic_category()));
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        if (flush == Flush::content_and_folder)
            sync_folder(folder);
        return true;
    }
    if (errno != EEXIST)
        return false;
    const std::filesystem::path temp = unique_temp_path(target, temp_suffix);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return false;
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        const int error_number = errno;
        ::unlink(temp.c_str());
        throw std::filesystem::filesystem_error(
            "cannot move temporary file over " + target.string(), temp,
            std::error_code(error_number, std::generic_category()));
    }
    if (flush == Flush::content_and_folder)
        sync_folder(folder);
    return true;
}
#endif

void write_whole_file(const std::filesystem::path& target, std::string_view content,
                      std::string_view temp_suffix, Flush flush) {
#ifdef O_TMPFILE
    if (write_unnamed(target, content, temp_suffix, flush))
        return;
#endif
    AtomicFileWriter::Options options;
    options.temp_suffix = temp_suffix;
    options.durable = flush != Flush::none;
    options.durable_folder = flush == Flush::content_and_folder;
    AtomicFileWriter writer(target, std::move(options));
    writer.write(content);
    writer.commit();
}

}  // namespace

void write_file_atomically(const std::filesystem::path& target, std::string_view content,
                           std::string_view temp_suffix) {
    write_whole_file(target, content, temp_suffix, Flush::none);
}

void write_file_durably(const std::filesystem::path& target, std::string_view content) {
    write_whole_file(target, content, ".temp", Flush::content_and_folder);
}

void write_file_flushed(const std::filesystem::path& target, std::string_view content) {
    write_whole_file(target, content, ".temp", Flush::content);
}

void sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw std::filesystem::filesystem_error("cannot open folder to flush it", folder,
                                                std::error_code(errno, std::generic_category()));
    const int result = ::fsync(fd);
    const int error_number = errno;
    ::close(fd);
    // Some file systems cannot flush a folder at all; the rename stands.
    if (result != 0 && error_number != EINVAL)
        throw std::filesystem::filesystem_error(
            "cannot flush folder", folder, std::error_code(error_number, std::generic_category()));
}

}  // namespace fotowellpro
