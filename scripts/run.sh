#!/usr/bin/env bash
# Installs what is missing, builds, and starts Fotowell: the desktop window when
# a display is available, otherwise the standalone service.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec build/bin/fotowell
fi
echo "No display found: starting the standalone service."
exec build/bin/fotowell-service
