// Streams one large media file from a local server to disk through the
// client's get_and_write_raw, and compares its throughput with `curl -o` of the
// same file in the same run. Also reports the process's peak resident memory,
// which must stay flat however large the file is.
//
// Usage: bench_stream_download [size in MiB, default 1024] [work folder]

#include <httplib.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "fotowellpro/client/context.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunk = 256 * 1024;
constexpr const char* kMediaHost = "media.bench.invalid";

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double time_curl(const std::string& url, const fs::path& out) {
    std::string command = "curl -s -f -o '" + out.string() + "' '" + url + "'";
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "curl failed\n");
        std::exit(1);
    }
    return seconds_since(start);
}

double time_client(const std::string& url, const fs::path& out,
                   std::shared_ptr<fotowellpro::HttpTransport> transport) {
    fotowellpro::ContextOptions options;
    options.quiet = true;
    options.sleep = false;
    options.transport = std::move(transport);
    fotowellpro::FotowellProContext context(options);
    auto start = std::chrono::steady_clock::now();
    context.get_and_write_raw(url, out.string());
    return seconds_since(start);
}

void expect_size(const fs::path& file, std::uintmax_t size) {
    if (fs::file_size(file) != size) {
        std::fprintf(stderr, "%s has %ju bytes, expected %ju\n", file.c_str(),
                     static_cast<std::uintmax_t>(fs::file_size(file)), size);
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::stoul(argv[1]) : 1024;
    const std::size_t size = mib * 1024 * 1024;
    const fs::path work =
        argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "fotowell-bench";
    fs::create_directories(work);

    // The file is generated as it is served, so the source needs no disk space.
    static std::array<char, kChunk> block;
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 131 + 7);
    httplib::Server server;
    server.Get("/video.mp4", [size](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(size, "video/mp4",
                                      [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                          return sink.write(block.data(), std::min(length, kChunk));
                                      });
    });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    const auto transport = fotowellpro::make_curl_transport(
        fotowellpro::HostMap::parse(std::string(kMediaHost) + "=" + origin));
    const fs::path curl_out = work / "curl.bin";
    const fs::path client_out = work / "client.bin";

    // Two rounds each, alternating, best of each: the page cache and the disk
    // treat both the same way.
    double curl_best = 1e9, client_best = 1e9;
    for (int round = 0; round < 2; ++round) {
        curl_best = std::min(curl_best, time_curl(origin + "/video.mp4", curl_out));
        expect_size(curl_out, size);
        fs::remove(curl_out);
        client_best =
            std::min(client_best, time_client(std::string("https://") + kMediaHost + "/video.mp4",
                                              client_out, transport));
        expect_size(client_out, size);
        fs::remove(client_out);
    }
    server.stop();
    thread.join();
    fs::remove_all(work);

    const double mib_total = static_cast<double>(size) / (1024 * 1024);
    std::printf("file size:            %zu MiB\n", mib);
    std::printf("curl -o:              %.0f MiB/s (%.2f s)\n", mib_total / curl_best, curl_best);
    std::printf("get_and_write_raw:    %.0f MiB/s (%.2f s)\n", mib_total / client_best,
                client_best);
    std::printf("throughput ratio:     %.2f (target >= 0.9)\n", curl_best / client_best);
    std::printf("peak resident memory: %.1f MiB (target < 64 MiB)\n", peak_rss_kib() / 1024.0);
    return 0;
}
