#!/usr/bin/env bash
# Runs the service's load test for longer than CI does: rounds of eight
# download jobs at once while fifty clients poll the job list and the logs,
# for SECONDS (default 60), then checks every request, every job's files and
# the service's resident memory. Builds what it needs in build/.
#   load-test.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target app_tests fotowell-service
FOTOWELL_LOAD_TEST_SECONDS="$seconds" FOTOWELL_DISABLE_PAUSE=1 FOTOWELL_REMOTE_CONFIG_URL= \
  build/bin/app_tests --gtest_filter='ServiceLoadTest.*'
