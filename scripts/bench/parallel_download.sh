#!/usr/bin/env bash
# Builds the parallel download benchmark optimised and runs it: a walk with
# four media transfers at once, with one and with sixteen, against a
# sequential curl fetch of the same media, with latency per media answer, with
# paced answers, and on bare loopback; peak resident memory of each run.
# Arguments go to the benchmark: [work folder] [latency|bandwidth|loopback|long ...].
set -euo pipefail
source "$(dirname "$0")/lib/build_bench.sh"
build_bench bench_parallel_download
build-bench/bin/bench_parallel_download "$@"
