#!/usr/bin/env bash
# Builds the service job benchmark optimised and runs it once: a full download
# job through the API against the fake outside service, compared with curl.
# Arguments go to the benchmark: [post counts, default 200,2000] [work folder].
set -euo pipefail
source "$(dirname "$0")/lib/build_bench.sh"
build_bench bench_service_job fotowell-service
build-bench/bin/bench_service_job "$@"
