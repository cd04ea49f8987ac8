#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every one of them.
#   fuzz.sh [SECONDS]        fuzzes each target for SECONDS, 60 by default
#   fuzz.sh --regression     runs each target once over its seeds only
#   FUZZ_TARGETS="pattern cookie" fuzz.sh ...   only those targets
#   FUZZ_BUILD_DIR=DIR fuzz.sh ...   builds in DIR instead of build-fuzz
# A fuzzing run copies the repository's seeds to build-fuzz/corpus/<target>,
# which keeps what it finds; crashes land in build-fuzz/artifacts. A fault's
# input belongs in fuzz/corpus/<target> once fixed, so the regression run
# replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-60}"
build="${FUZZ_BUILD_DIR:-build-fuzz}"

targets="${FUZZ_TARGETS:-$(ls fuzz/corpus)}"
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFOTOWELL_ASAN=ON -DFOTOWELL_FUZZ=ON -DFOTOWELL_BUILD_DESKTOP=OFF -DFOTOWELL_BUILD_BENCH=OFF \
  >/dev/null
# shellcheck disable=SC2046 # one word per target
cmake --build "$build" -j"$(nproc)" --target $(printf '%s_fuzz ' $targets)

mkdir -p build-fuzz/artifacts
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
for target in $targets; do
  program="$build/bin/${target}_fuzz"
  if [ "$mode" = "--regression" ]; then
    echo "== $target: seeds"
    "$program" fuzz/corpus/"$target"/* -runs=1 2>build-fuzz/"$target".log || {
      status=1
      cat build-fuzz/"$target".log >&2
    }
    continue
  fi
  corpus="build-fuzz/corpus/$target"
  mkdir -p "$corpus"
  cp -n fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
  echo "== $target: ${mode}s"
  "$program" "$corpus" -max_total_time="$mode" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix=build-fuzz/artifacts/"$target"- -print_final_stats=1 \
    2>build-fuzz/"$target".log || status=1
  grep -E "^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)|^(==[0-9]+==|SUMMARY|fuzz finding)" \
    build-fuzz/"$target".log || true
done
exit "$status"
