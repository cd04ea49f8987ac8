#pragma once
// Fetching an installer to a file.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "fotowellpro/client/host_map.hpp"
#include "fotowellpro/client/http_transport.hpp"

namespace fotowell::desktop {

// What the answer said about the file it carried.
struct DownloadedFile {
    std::string url;           // after redirects
    std::string content_type;  // "" when the answer named none
};

class UpdateDownloader {
  public:
    virtual ~UpdateDownloader() = default;
    // Writes the body of url to target, following redirects; any file at
    // target is replaced. Throws std::runtime_error on a failed transfer or a
    // final status other than 200.
    virtual DownloadedFile download(const std::string& url,
                                    const std::filesystem::path& target) = 0;
};

// The engine's libcurl transport, streamed to the file. Requests for hosts in
// the host map go to their stand-ins, also after a redirect.
class CurlUpdateDownloader : public UpdateDownloader {
  public:
    explicit CurlUpdateDownloader(fotowellpro::HostMap host_map = {});
    DownloadedFile download(const std::string& url, const std::filesystem::path& target) override;

  private:
    std::shared_ptr<fotowellpro::HttpTransport> transport_;
};

}  // namespace fotowell::desktop
