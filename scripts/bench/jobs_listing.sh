#!/usr/bin/env bash
# Builds the job listing benchmark optimised and runs it once: GET /api/jobs
# with 50 finished jobs of 5,000 log lines, compared with a same-size file.
# Arguments go to the benchmark: [rounds, default 20] [work folder].
set -euo pipefail
source "$(dirname "$0")/lib/build_bench.sh"
build_bench bench_jobs_listing
build-bench/bin/bench_jobs_listing "$@"
