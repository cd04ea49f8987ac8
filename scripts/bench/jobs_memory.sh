#!/usr/bin/env bash
# Builds the removed-jobs memory benchmark optimised and runs it once: 1,000
# small download jobs through the service program's API against the fake
# outside service, each deleted once it completed; resident memory before
# and after. Arguments go to the benchmark: [jobs, default 1000] [work folder].
set -euo pipefail
source "$(dirname "$0")/lib/build_bench.sh"
build_bench bench_jobs_memory fotowell-service
build-bench/bin/bench_jobs_memory "$@"
