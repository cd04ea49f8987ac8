/*
 * Copies the body of an HTTP answer into a newly created file through a 64 KiB buffer and reports
 * the final address and content type. OutputFile owns the descriptor: download() opens it before
 * the request, fills it from the response and closes it explicitly at the end. Failed requests and
 * writes surface as exceptions, and the partly written file then stays at the target for the
 * caller to remove.
 */
#include "desktop/update_downloader.hpp"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "fotowellpro/client/http_session.hpp"

namespace fotowell::desktop {

namespace {

int close_fd(int fd) {
#ifdef _WIN32
    return ::_close(fd);
#else
    return ::close(fd);
#endif
}

class OutputFile {
  public:
    // A fresh file of our own: an earlier file or link at the path is removed
    // first, and O_EXCL refuses whatever appears there in between, so the
    // installer we verify is the one we wrote.
    explicit OutputFile(const std::filesystem::path& path) {
        // A missing file is no error here, and an entry that could not be removed makes the
        // exclusive open below fail.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
#ifdef _WIN32
        fd_ = ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                       _S_IREAD | _S_IWRITE);
#else
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
#endif
        if (fd_ < 0)
            throw std::system_error(errno, std::generic_category(),
                                    "cannot create " + path.string());
    }
    ~OutputFile() {
        if (fd_ >= 0)
            close_fd(fd_);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool write_all(const char* data, std::size_t size) {
        while (size > 0) {
#ifdef _WIN32
            // _write takes an unsigned count and returns an int, so one call is capped at 1 GiB.
            int n = ::_write(fd_, data, unsigned(std::min<std::size_t>(size, 1 << 30)));
#else
            ssize_t n = ::write(fd_, data, size);
#endif
            if (n < 0 && errno == EINTR)
                continue;
            // Zero bytes written means no progress; retrying could loop forever.
            if (n <= 0)
                return false;
            // A write may take less than asked: of 65536 bytes with 40000 taken, the next round
            // sends the other 25536.
            data += n;
            size -= std::size_t(n);
        }
        return true;
    }
    void close() {
        int fd = fd_;
        // Cleared first, so that the destructor does not close the descriptor again when this
        // throws.
        fd_ = -1;
        if (close_fd(fd) != 0)
            throw std::system_error(errno, std::generic_category(), "cannot write download");
    }

  private:
    int fd_ = -1;
};

}  // namespace

CurlUpdateDownloader::CurlUpdateDownloader(fotowellpro::HostMap host_map)
    : transport_(fotowellpro::make_curl_transport(std::move(host_map))) {}

DownloadedFile CurlUpdateDownloader::download(const std::string& url,
                                              const std::filesystem::path& target) {
    // Opened outside the try: a file that cannot be created is reported without the "Download
    // failed" prefix, before any request is sent.
    OutputFile file(target);
    DownloadedFile downloaded;
    try {
        // Redirects go through the session, each hop under the host map.
        fotowellpro::HttpSession session(transport_);
        // A stalled transfer ends instead of holding the update lock forever.
        session.timeout = 60;
        fotowellpro::HttpResponse response = session.get(url, {}, true, true);
        if (response.status_code != 200)
            throw std::runtime_error("HTTP status " + std::to_string(response.status_code) +
                                     " for " + response.url);
        downloaded = {response.url, response.header("Content-Type").value_or("")};
        std::vector<char> buffer(64 * 1024);
        while (std::size_t n = response.read(buffer.data(), buffer.size()))
            if (!file.write_all(buffer.data(), n))
                throw std::runtime_error("cannot write download");
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string("Download failed: ") + error.what());
    }
    file.close();
    return downloaded;
}

}  // namespace fotowell::desktop
