#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the web UI in Chromium,
# the whole ctest suite, the package installed and removed, then the engine's
# and the service's tests and every fuzz target over its seeds under
# AddressSanitizer with UndefinedBehaviorSanitizer, and the engine's and the
# service's tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test
bash scripts/build.sh
bash scripts/ui-test.sh

(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 300)

status=0
# The Debian package made from build/, installed, started and removed again.
bash scripts/package-test.sh || status=1

# Runs the engine's and the service's tests of the build in $1 with the
# sanitizer options $3 in the variable named $2; $4 names the sanitizer.
# Reports go to files, those of the started programs too; any report fails.
# The whole output of a test binary goes to a log: a binary that fails or
# aborts shows its failed tests and its last lines, so the test that was
# running names itself every time; one that passes shows its summary.
run_sanitized_tests() {
  local build="$1" options_variable="$2" options="$3" name="$4"
  local reports="$PWD/$build/reports" status=0
  rm -rf "$reports" && mkdir -p "$reports"
  for tests in fotowellpro_tests app_tests; do
    local log="$reports/$tests.log"
    if env "$options_variable=$options log_path=$reports/report" FOTOWELL_DISABLE_PAUSE=1 \
      FOTOWELL_REMOTE_CONFIG_URL= "$build/bin/$tests" >"$log" 2>&1; then
      grep -E '^\[(==========|  PASSED  )\]' "$log" | tail -n 2
    else
      status=1
      echo "$name build: $tests failed; its failed tests and last lines:" >&2
      grep -E '^\[  FAILED  \]' "$log" >&2 || true
      tail -n 60 "$log" >&2
    fi
  done
  if compgen -G "$reports/report*" >/dev/null; then
    cat "$reports"/report*
    echo "$name reported the problems above" >&2
    return 1
  fi
  return "$status"
}

# Replays every fuzz target's seeds in the build in $1, a failing one with
# its output.
replay_fuzz_seeds() {
  local build="$1" status=0 target
  for target in $(ls fuzz/corpus); do
    if ! ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1" \
      LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt print_suppressions=0" \
      "$build/bin/${target}_fuzz" fuzz/corpus/"$target" >"$build/reports/$target.log" 2>&1; then
      status=1
      echo "fuzz target $target failed on its seeds:" >&2
      tail -n 60 "$build/reports/$target.log" >&2
    fi
  done
  [ "$status" = 0 ] && echo "fuzz seeds: $(ls fuzz/corpus | wc -l) targets replayed"
  return "$status"
}

# The sanitizer builds are not optimised: they build in half the time, which
# is most of this command's, and find the same faults; their tests wait on
# the network and on time far more than they compute.
sanitizer_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -DNDEBUG"
  -DFOTOWELL_BUILD_DESKTOP=OFF -DFOTOWELL_BUILD_BENCH=OFF)

# The engine's tests (its downloads fetch ahead on a thread of their own) and
# the service's, which start the service program of the same build, so all are
# instrumented.
cmake -S . -B build-asan "${sanitizer_flags[@]}" -DFOTOWELL_ASAN=ON >/dev/null
cmake --build build-asan -j"$(nproc)" --target fotowellpro_tests app_tests fotowell-service \
  $(printf '%s_fuzz ' $(ls fuzz/corpus))
UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 log_path=$PWD/build-asan/reports/report" \
  LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt print_suppressions=0" \
  run_sanitized_tests build-asan ASAN_OPTIONS "halt_on_error=1 exitcode=66 detect_leaks=1" \
  "AddressSanitizer or UndefinedBehaviorSanitizer" || status=1
replay_fuzz_seeds build-asan || status=1

cmake -S . -B build-tsan "${sanitizer_flags[@]}" -DFOTOWELL_TSAN=ON >/dev/null
cmake --build build-tsan -j"$(nproc)" --target fotowellpro_tests app_tests fotowell-service
run_sanitized_tests build-tsan TSAN_OPTIONS "halt_on_error=1 exitcode=66" ThreadSanitizer ||
  status=1
exit "$status"
