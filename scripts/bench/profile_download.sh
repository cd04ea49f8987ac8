#!/usr/bin/env bash
# Builds the profile download benchmark optimised and runs it: wall time per
# post against a sequential curl fetch of the same media, and peak resident
# memory, for fake profiles of 200 and 2000 small-picture posts.
# Arguments go to the benchmark: [work folder] [N ...].
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DFOTOWELL_BUILD_DESKTOP=OFF \
    -DFOTOWELL_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j2 --target bench_profile_download
build-bench/bin/bench_profile_download "$@"
