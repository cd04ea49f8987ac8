#!/usr/bin/env bash
# Runs the web UI's tests in the system's Chromium against the built service
# (build/bin/fotowell-service; the caller builds it) and the fake outside
# service (build/bin/fake-instagram). Screenshots of every tab land in
# build/artifacts/ui. Exits non-zero when a test fails.
#   FOTOWELL_BUILD_DIR   build folder (default: build)
#   FOTOWELL_CHROMIUM    browser (default: /usr/bin/chromium)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
export FOTOWELL_BUILD_DIR="${FOTOWELL_BUILD_DIR:-$root/build}"
case "$FOTOWELL_BUILD_DIR" in /*) ;; *) FOTOWELL_BUILD_DIR="$root/$FOTOWELL_BUILD_DIR" ;; esac

if [[ "${FOTOWELL_UI_SERVICE:-}" != fake && ! -x "$FOTOWELL_BUILD_DIR/bin/fotowell-service" ]]; then
  echo "ui-test: $FOTOWELL_BUILD_DIR/bin/fotowell-service is missing; build the service first" >&2
  exit 1
fi
chromium="${FOTOWELL_CHROMIUM:-/usr/bin/chromium}"
if [[ ! -x "$chromium" ]]; then
  echo "ui-test: no browser at $chromium (apt-get install -y chromium)" >&2
  exit 1
fi
for tool in node npm; do
  command -v "$tool" >/dev/null || { echo "ui-test: $tool is missing (apt-get install -y nodejs npm)" >&2; exit 1; }
done

cd tests/ui
# The lock file pins playwright-core; install again only when it changed.
if [[ ! -f node_modules/.package-lock.json ]] || ! cmp -s package-lock.json node_modules/.ui-test-lock; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.ui-test-lock
fi
node --test --test-concurrency=1 units.test.mjs app.test.mjs e2e.test.mjs screenshots.test.mjs
