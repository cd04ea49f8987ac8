#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the web UI in Chromium,
# the service's tests once more under ThreadSanitizer, then the whole ctest suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test
bash scripts/build.sh
bash scripts/ui-test.sh

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOTOWELL_TSAN=ON \
  -DFOTOWELL_BUILD_DESKTOP=OFF -DFOTOWELL_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$(nproc)" --target app_tests fotowell-service
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1" ctest --output-on-failure -j"$(nproc)" --timeout 300 -R "^[A-Za-z]")

(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 300)
