#!/usr/bin/env bash
# Builds the Debian package build/fotowell_<version>_<arch>.deb from the build/
# tree: only the installed programs and files are built, then CPack packs what
# `cmake --install` puts under /usr, with the dependencies dpkg-shlibdeps finds.
# Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh >&2
cmake -S . -B build -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" >/dev/null
cmake --build build -j"$(nproc)" --target fotowell fotowellpro-cli fotowell-install-files >&2
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
deb="build/fotowell_${version}_$(dpkg --print-architecture).deb"
rm -f "$deb"
(cd build && cpack -G DEB >&2)
[[ -f $deb ]] || { echo "package: cpack made no $deb" >&2; exit 1; }
echo "$deb"
