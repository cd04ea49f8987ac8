/*
 * Configures an engine for benchmarking, drives it over the served profile and reads this
 * process's memory peak. A caller builds the settings, creates the engine from them and passes it
 * to the walk; resetting the peak beforehand limits the reading to that walk.
 */
#include "engine_run.hpp"

#include <fstream>
#include <string>

#include "fotowellpro/engine/post_download.hpp"
#include "fotowellpro/engine/post_walk.hpp"
#include "fotowellpro/json.hpp"
#include "fotowellpro/structures/profile.hpp"
#include "fotowellpro/structures/profile_collections.hpp"

namespace fotowell::bench {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// On Linux, writing 5 here lowers the VmHWM mark to the current resident size.
void reset_peak_rss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The kernel reports the mark in kB, so 2048 becomes 2.0 MiB. Gives -1 when the line is absent.
double peak_rss_mib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

fotowellpro::FotowellProSettings bench_settings(
    std::shared_ptr<fotowellpro::HttpTransport> transport, const std::filesystem::path& folder) {
    fotowellpro::FotowellProSettings settings;
    settings.sleep = false;
    settings.quiet = true;
    settings.transport = std::move(transport);
    settings.save_metadata = false;
    // {target} is left in the pattern for the engine to fill in.
    settings.dirname_pattern = (folder / "{target}").string();
    settings.rate_controller = [](fotowellpro::FotowellProContext& context) {
        return std::make_unique<NoWaitRateController>(context);
    };
    return settings;
}

void walk_bench_profile(fotowellpro::FotowellPro& engine,
                        const std::function<void(const fotowellpro::Post&)>& walked) {
    const fotowellpro::Profile profile(engine.context(),
                                       fotowellpro::Json{{"username", "bench"}, {"id", "5"}});
    auto posts = fotowellpro::get_posts(profile);
    fotowellpro::walk_posts(engine, posts, "bench", profile,
                            [&](const fotowellpro::PostWalkStep& step) {
                                // Requested before the download, so the look-ahead does not wait
                                // for this post's files.
                                step.fetch_next_ahead();
                                fotowellpro::download_post(engine, step.post, "bench");
                                // Reached only once download_post has returned; a post whose
                                // download throws is not reported.
                                walked(step.post);
                                return true;
                            });
}

}  // namespace fotowell::bench
