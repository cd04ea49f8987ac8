#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace fotowell::bench {

// The media host the served posts name; the host map sends it here too.
inline constexpr const char* kMediaHost = "scontent.bench.invalid";
inline constexpr std::size_t kPictureSize = 24 * 1024;

// What the local server answers: one public profile "bench" (id 5) of picture
// or video posts, newest first, one minute apart, twelve a page.
struct BenchProfile {
    std::size_t posts = 0;
    // Video posts: a picture and a video each.
    bool videos = false;
    std::size_t video_size = 0;
    // Wait before every media answer.
    int media_delay_ms = 0;
    // Bytes per second of each media answer; 0: as fast as it goes.
    std::size_t rate = 0;
    // Listing pages stored gzip-compressed too, sent so to a client asking for it.
    bool gzip_pages = false;
};

// The server runs in a process of its own, as the outside service would, so
// the peak memory a benchmark reads is the engine's alone. Start it before
// any thread: it is forked. It answers until this object goes.
class BenchServer {
  public:
    BenchServer() = default;
    BenchServer(const BenchServer&) = delete;
    BenchServer& operator=(const BenchServer&) = delete;
    ~BenchServer();

    bool start(const BenchProfile& profile);
    // "http://127.0.0.1:port"
    std::string origin() const;
    // A FOTOWELL_HOST_MAP value sending the web, mobile API and media hosts here.
    std::string host_map() const;

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// Files in folder holding a whole served picture or video.
std::size_t complete_media_files(const std::filesystem::path& folder, const BenchProfile& profile);

}  // namespace fotowell::bench
