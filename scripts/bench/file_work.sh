#!/usr/bin/env bash
# Builds the file work benchmark optimised and runs it: the disk side of a
# picture post through the engine's writers against a plain create and write.
# Arguments go to the benchmark: [posts] [work folder].
set -euo pipefail
source "$(dirname "$0")/lib/build_bench.sh"
build_bench bench_file_work
build-bench/bin/bench_file_work "$@"
