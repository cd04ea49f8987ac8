#!/usr/bin/env bash
# Builds the streaming download benchmark optimised and runs it once.
# Arguments go to the benchmark: [size in MiB, default 1024] [work folder].
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DFOTOWELL_BUILD_DESKTOP=OFF \
    -DFOTOWELL_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" --target bench_stream_download
build-bench/bin/bench_stream_download "$@"
