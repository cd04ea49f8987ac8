#!/usr/bin/env bash
# Builds the job listing benchmark optimised and runs it once: GET /api/jobs
# with 50 finished jobs of 5,000 log lines, compared with a same-size file.
# Arguments go to the benchmark: [rounds, default 20] [work folder].
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DFOTOWELL_BUILD_DESKTOP=OFF \
    -DFOTOWELL_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" --target bench_jobs_listing
build-bench/bin/bench_jobs_listing "$@"
