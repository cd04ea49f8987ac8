#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the web UI in Chromium,
# then the whole ctest suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test
bash scripts/build.sh
bash scripts/ui-test.sh

(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 300)
