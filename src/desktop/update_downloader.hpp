#pragma once
// Fetching an installer to a file.

#include <filesystem>
#include <string>

namespace fotowell::desktop {

class UpdateDownloader {
  public:
    virtual ~UpdateDownloader() = default;
    // Writes the body of url to target, following redirects; any file at
    // target is replaced. Throws std::runtime_error on a failed transfer or a
    // final status other than 200.
    virtual void download(const std::string& url, const std::filesystem::path& target) = 0;
};

// libcurl. Requests for mapped hosts (FOTOWELL_HOST_MAP) go to their fakes,
// also after a redirect.
class CurlUpdateDownloader : public UpdateDownloader {
  public:
    void download(const std::string& url, const std::filesystem::path& target) override;
};

}  // namespace fotowell::desktop
