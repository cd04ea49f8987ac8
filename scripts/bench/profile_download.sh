#!/usr/bin/env bash
# Builds the profile download benchmark optimised and runs it: wall time per
# post against a sequential curl fetch of the same media, and peak resident
# memory, for fake profiles of 200 and 2000 small-picture posts.
# Arguments go to the benchmark: [work folder] [N ...].
set -euo pipefail
source "$(dirname "$0")/lib/build_bench.sh"
build_bench bench_profile_download
build-bench/bin/bench_profile_download "$@"
