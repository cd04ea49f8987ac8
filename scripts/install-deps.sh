#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Cheap when all are
# present: only missing packages trigger apt-get.
#   install-deps.sh          build and run dependencies
#   install-deps.sh --test   also the test tooling (Xvfb, Chromium, Node.js)
set -euo pipefail

packages=(
  build-essential g++ cmake pkg-config git ccache python3
  libcurl4-openssl-dev libcpp-httplib-dev nlohmann-json3-dev liblzma-dev libb2-dev
  libssl-dev libicu-dev libwebkit2gtk-4.1-dev libgtk-3-dev xdg-utils librsvg2-bin
)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(googletest libgtest-dev libgmock-dev xvfb xauth curl clang
             chromium imagemagick
             desktop-file-utils appstream man-db file bsdextrautils x11-utils zsh)
  # Node.js may come from elsewhere with npm bundled; Debian's split packages
  # conflict with that, so only ask for them when there is no npm at all.
  if ! command -v npm >/dev/null 2>&1; then packages+=(nodejs npm); fi
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
