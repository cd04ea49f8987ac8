#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the web UI in Chromium,
# the whole ctest suite, then the service's tests once more under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test
bash scripts/build.sh
bash scripts/ui-test.sh

(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 300)

# The engine's tests (its downloads fetch ahead on a thread of their own) and
# the service's, which start the service program of the same build, so all are
# instrumented. Reports go to files, those of the started programs too; any
# report fails the run.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOTOWELL_TSAN=ON \
  -DFOTOWELL_BUILD_DESKTOP=OFF -DFOTOWELL_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$(nproc)" --target fotowellpro_tests app_tests fotowell-service
reports="$PWD/build-tsan/tsan-reports"
rm -rf "$reports" && mkdir -p "$reports"
status=0
for tests in fotowellpro_tests app_tests; do
  TSAN_OPTIONS="halt_on_error=1 exitcode=66 log_path=$reports/report" FOTOWELL_DISABLE_PAUSE=1 \
    FOTOWELL_REMOTE_CONFIG_URL= "build-tsan/bin/$tests" --gtest_brief=1 || status=$?
done
if compgen -G "$reports/report*" >/dev/null; then
  cat "$reports"/report*
  echo "ThreadSanitizer reported the problems above" >&2
  exit 1
fi
exit "$status"
