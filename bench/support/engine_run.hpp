#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "fotowellpro/client/http_transport.hpp"
#include "fotowellpro/client/rate_controller.hpp"
#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "fotowellpro/structures/post.hpp"

namespace fotowell::bench {

double seconds_since(std::chrono::steady_clock::time_point start);

// Peak resident memory of this process since start or the last reset.
void reset_peak_rss();
double peak_rss_mib();

// Never waits: the outside service's budgets are not what is measured, and a
// long run would otherwise sit out their windows.
class NoWaitRateController : public fotowellpro::RateController {
  public:
    using RateController::RateController;
    void sleep(double seconds) override { skipped += seconds; }
    static inline double skipped = 0;
};

// Settings of a benchmark's engine: pauses and rate waits off, quiet, no
// metadata files, targets saved below folder.
fotowellpro::FotowellProSettings bench_settings(
    std::shared_ptr<fotowellpro::HttpTransport> transport, const std::filesystem::path& folder);

// Walks the served profile as a service job does: get_posts, the post walk
// with its look-ahead, download_post into target "bench". walked sees each post.
void walk_bench_profile(fotowellpro::FotowellPro& engine,
                        const std::function<void(const fotowellpro::Post&)>& walked);

}  // namespace fotowell::bench
