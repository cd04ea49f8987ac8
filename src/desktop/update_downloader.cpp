#include "desktop/update_downloader.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "desktop/host_map.hpp"

namespace fotowell::desktop {

namespace {

constexpr int MAX_REDIRECTS = 10;

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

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

    void rewind() {
#ifdef _WIN32
        if (::_chsize_s(fd_, 0) != 0 || ::_lseek(fd_, 0, SEEK_SET) < 0)
#else
        if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) < 0)
#endif
            throw std::system_error(errno, std::generic_category(), "cannot rewind download");
    }
    bool write_all(const char* data, std::size_t size) {
        while (size > 0) {
#ifdef _WIN32
            int n = ::_write(fd_, data, unsigned(std::min<std::size_t>(size, 1 << 30)));
#else
            ssize_t n = ::write(fd_, data, size);
#endif
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= std::size_t(n);
        }
        return true;
    }
    void close() {
        int fd = fd_;
        fd_ = -1;
        if (close_fd(fd) != 0)
            throw std::system_error(errno, std::generic_category(), "cannot write download");
    }

  private:
    int fd_ = -1;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* file = static_cast<OutputFile*>(user);
    return file->write_all(data, size * count) ? size * count : 0;
}

}  // namespace

void CurlUpdateDownloader::download(const std::string& url, const std::filesystem::path& target) {
    std::unique_ptr<CURL, CurlEasyDeleter> curl(curl_easy_init());
    if (!curl)
        throw std::runtime_error("cannot start a download");
    OutputFile file(target);
    char error_text[CURL_ERROR_SIZE] = {};
    std::string current = url;
    // Redirects are followed by hand so that each hop goes through the host map.
    for (int hop = 0;; ++hop) {
        file.rewind();
        std::string address = host_map_.map(current);
        CURL* h = curl.get();
        curl_easy_reset(h);
        curl_easy_setopt(h, CURLOPT_URL, address.c_str());
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &file);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
        // A stalled transfer ends instead of holding the update lock forever.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
        CURLcode code = curl_easy_perform(h);
        if (code != CURLE_OK)
            throw std::runtime_error(std::string("Download failed: ") +
                                     (error_text[0] ? error_text : curl_easy_strerror(code)));
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
        if (status >= 300 && status < 400 && location) {
            if (hop >= MAX_REDIRECTS)
                throw std::runtime_error("Download failed: too many redirects");
            // A relative location comes back resolved against the mapped address;
            // read it in the unmapped form so the next hop is mapped again.
            std::string next = location;
            std::string mapped_origin = origin_of(address);
            bool same_origin = next.compare(0, mapped_origin.size(), mapped_origin) == 0 &&
                               (next.size() == mapped_origin.size() ||
                                std::strchr("/?#", next[mapped_origin.size()]));
            if (address != current && same_origin)
                next = origin_of(current) + next.substr(mapped_origin.size());
            current = next;
            continue;
        }
        if (status != 200)
            throw std::runtime_error("Download failed: HTTP status " + std::to_string(status) +
                                     " for " + current);
        break;
    }
    file.close();
}

}  // namespace fotowell::desktop
