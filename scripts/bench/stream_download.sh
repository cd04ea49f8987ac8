#!/usr/bin/env bash
# Builds the streaming download benchmark optimised and runs it once.
# Arguments go to the benchmark: [size in MiB, default 1024] [work folder].
set -euo pipefail
source "$(dirname "$0")/lib/build_bench.sh"
build_bench bench_stream_download
build-bench/bin/bench_stream_download "$@"
