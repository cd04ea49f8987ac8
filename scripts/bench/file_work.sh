#!/usr/bin/env bash
# Builds the file work benchmark optimised and runs it: the disk side of a
# picture post through the engine's writers against a plain create and write.
# Arguments go to the benchmark: [posts] [work folder].
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DFOTOWELL_BUILD_DESKTOP=OFF \
    -DFOTOWELL_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j2 --target bench_file_work
build-bench/bin/bench_file_work "$@"
