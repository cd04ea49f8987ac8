// The disk side of a post, without the network: what a plain fetch writes per
// file (create, write, close) against what the engine writes for a picture
// post with its caption, through the engine's own writers: the picture via
// ".temp" and one rename with its times set, the caption file linked in whole
// with its times set, and the existence checks on the way. The difference is
// per-post work that a plain `curl` fetch never does, so it bounds from below
// how close a download can come to curl's time.
//
// Usage: bench_file_work [posts, default 2000] [work folder]

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "fotowellpro/atomic_file.hpp"
#include "fotowellpro/engine/file_times.hpp"
#include "fotowellpro/timeutil.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPictureSize = 24 * 1024;

// Best of three rounds, each in a fresh folder; microseconds per post.
double best_micros(const fs::path& folder, int posts,
                   const std::function<void(const std::string&, int)>& one_post) {
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < posts; ++i)
            one_post((folder / ("2023-11-14_20-35-20_UTC_" + std::to_string(i))).string(), i);
        const double micros =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count() /
            posts;
        best = round == 0 ? micros : std::min(best, micros);
    }
    fs::remove_all(folder);
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int posts = argc > 1 ? std::stoi(argv[1]) : 2000;
    const fs::path folder =
        argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "fotowell-bench-file-work";
    const std::string picture(kPictureSize, 'j');
    const fotowellpro::DateTime taken = fotowellpro::utc_from_timestamp(1699994120);

    const double plain = best_micros(folder, posts, [&](const std::string& base, int) {
        const int fd = ::open((base + ".jpg").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || ::write(fd, picture.data(), picture.size()) < 0 || ::close(fd) != 0)
            std::perror("plain write");
    });
    const double checks = best_micros(folder, posts, [&](const std::string& base, int) {
        fs::create_directories(fs::path(base).parent_path());
        static_cast<void>(fs::exists(base + ".jpg") || fs::exists(base + ".jpg") ||
                          fs::exists(base + ".txt"));
    });
    const double media = best_micros(folder, posts, [&](const std::string& base, int) {
        fotowellpro::AtomicFileWriter::Options options;
        options.keep_temp_on_failure = true;
        fotowellpro::AtomicFileWriter writer(base + ".jpg", options);
        writer.write(picture);
        writer.commit();
        fotowellpro::set_file_times(base + ".jpg", taken);
    });
    const double caption = best_micros(folder, posts, [&](const std::string& base, int i) {
        fotowellpro::write_file_atomically(base + ".txt", "Post " + std::to_string(i) + "\n");
        fotowellpro::set_file_times(base + ".txt", taken);
    });

    const double engine = checks + media + caption;
    std::printf("posts %d, pictures of %zu KiB\n", posts, kPictureSize / 1024);
    std::printf("plain create+write+close   %6.1f us/post\n", plain);
    std::printf("existence checks           %6.1f us/post\n", checks);
    std::printf("picture via .temp + times  %6.1f us/post\n", media);
    std::printf("caption file + times       %6.1f us/post\n", caption);
    std::printf("engine file work           %6.1f us/post, %.1f us more than a plain write\n",
                engine, engine - plain);
    return 0;
}
