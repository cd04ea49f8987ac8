#pragma once

// The parts of a profile beside its posts that a job may download: tagged
// posts, reels, IGTV videos, highlights and stories, each run on its own so
// that one failing leaves the others to run.

#include <optional>
#include <string>
#include <vector>

#include "app/download_request.hpp"
#include "app/target_kind.hpp"
#include "fotowellpro/engine/fotowellpro_engine.hpp"
#include "fotowellpro/engine/latest_stamps.hpp"
#include "fotowellpro/structures/profile.hpp"

namespace fotowell::app {

class JobStatus;

// What a job downloads, in the order it runs them: "posts", "tagged",
// "reels", "igtv", "highlights", "stories" as the request asks. A hashtag
// has its posts only; a profile picture alone is no part.
std::vector<std::string> job_parts(const DownloadRequest& request, TargetKind target_type);

// Runs one part other than posts, logging its start. A part that needs a
// session the engine lacks is skipped with a line saying so. Engine errors
// are logged and given back as the friendly text of the failure; a cancel,
// and errors outside the engine, pass up. The job's stop flag is tested
// before each item.
std::optional<std::string> run_profile_part(const std::string& part,
                                            fotowellpro::FotowellPro& engine, JobStatus& job,
                                            const fotowellpro::Profile& profile,
                                            fotowellpro::LatestStamps* latest_stamps);

// How a part is named in the log: "tagged posts", "IGTV videos" ...
std::string part_title(const std::string& part);

// Throws the cancel when the job's stop flag is set.
void check_stop(const JobStatus& job);

}  // namespace fotowell::app
