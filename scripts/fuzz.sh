#!/usr/bin/env bash
# Builds the session file fuzz target with clang and runs it.
#   fuzz.sh [SECONDS]   run time, 60 by default
# The repository's seeds are copied to build-fuzz/corpus, which keeps what the
# run finds; crashes land in build-fuzz/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

CXX=clang++ cmake -S fuzz -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j2

corpus=build-fuzz/corpus/session_file
mkdir -p "$corpus" build-fuzz/artifacts
cp -n fuzz/corpus/session_file/* "$corpus"/ 2>/dev/null || true

exec build-fuzz/bin/session_file_fuzz "$corpus" \
  -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix=build-fuzz/artifacts/ -print_final_stats=1
