/*
 * Copies a response body into the ".temp" file of its final name through one fixed buffer, and
 * removes such a file again on request. A transfer that breaks off is handed back inside the
 * result with the bytes that came, while a file error is thrown. The rename is left to the caller,
 * who must otherwise call discard_spooled.
 */
#include "fotowellpro/engine/media_spool.hpp"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

#include "fotowellpro/atomic_file.hpp"
#include "fotowellpro/engine/download_pic.hpp"

namespace fotowellpro {
namespace {

// As for a direct download: flat memory whatever the file size.
constexpr std::size_t kCopyChunk = 64 * 1024;

[[noreturn]] void fail(const char* what, const std::string& path, int error_number) {
    throw std::filesystem::filesystem_error(what, path,
                                            std::error_code(error_number, std::generic_category()));
}

class TempFile {
  public:
    explicit TempFile(const std::string& path) : path_(path) { fd_ = create_fresh_file(path); }
    // Closes the descriptor when an exception skipped close(); the file itself stays on disk.
    ~TempFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // One call may take less than asked: if 40000 of 65536 bytes are written, the loop goes on
    // with the other 25536. An interrupted call is simply repeated.
    void write(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t written = ::write(fd_, data, size);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                fail("cannot write temporary file", path_, errno);
            }
            data += written;
            size -= static_cast<std::size_t>(written);
        }
    }
    void close() {
        const int fd = fd_;
        // Cleared before closing, so that when a failed close throws, the destructor does not
        // close the same number again, which another thread may hold by then.
        fd_ = -1;
        if (::close(fd) != 0)
            fail("cannot close temporary file", path_, errno);
    }

  private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace

SpooledMedia spool_response(HttpResponse& response, const std::string& base, const std::string& url,
                            bool force_windows_path) {
    SpooledMedia spooled;
    spooled.name = served_file_name(base, url, response.header("Content-Type"), force_windows_path);
    const std::filesystem::path folder = std::filesystem::path(spooled.name).parent_path();
    // create_directories returns true when it made the folder, so one that existed before is not
    // recorded and discard_spooled leaves it alone.
    if (!folder.empty() && std::filesystem::create_directories(folder))
        spooled.made_folder = folder.string();
    TempFile file(spooled.name + ".temp");
    std::unique_ptr<char[]> chunk(new char[kCopyChunk]);
    try {
        while (std::size_t count = response.read(chunk.get(), kCopyChunk))
            file.write(chunk.get(), count);
    } catch (const TransportError&) {
        spooled.error = std::current_exception();
    }
    // Closed here and not by the destructor, because an error reported at closing must reach the
    // caller.
    file.close();
    return spooled;
}

void discard_spooled(const SpooledMedia& spooled) noexcept {
    std::error_code ignored;
    std::filesystem::remove(spooled.name + ".temp", ignored);
    // Only an empty folder goes.
    if (spooled.made_folder)
        std::filesystem::remove(*spooled.made_folder, ignored);
}

}  // namespace fotowellpro
