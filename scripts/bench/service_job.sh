#!/usr/bin/env bash
# Builds the service job benchmark optimised and runs it once: a full download
# job through the API against the fake outside service, compared with curl.
# Arguments go to the benchmark: [post counts, default 200,2000] [work folder].
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DFOTOWELL_BUILD_DESKTOP=OFF \
    -DFOTOWELL_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" --target bench_service_job fotowell-service
build-bench/bin/bench_service_job "$@"
