#!/usr/bin/env bash
# Runs the task list's bytes-per-poll benchmark in Chromium: the built service
# and fake outside service (the caller builds fotowell-service and
# fake-instagram), a 5,000-post profile downloading while the page polls.
# Arguments go to the benchmark: [seconds, default 120] [posts, default 5000].
set -euo pipefail
cd "$(dirname "$0")/../../tests/ui"
if [[ ! -f node_modules/.package-lock.json ]]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
node poll_bytes.bench.mjs "$@"
