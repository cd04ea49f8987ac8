#!/usr/bin/env bash
# Builds and runs the node-walk memory benchmark: peak resident memory of a
# walk over 1,000 and 10,000 nodes of a loopback fake connection.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir="${BUILD_DIR:-build}"
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DFOTOWELL_BUILD_DESKTOP=OFF >/dev/null
fi
cmake --build "$build_dir" -j2 --target bench_node_walk_memory
"$build_dir/bin/bench_node_walk_memory" "$@"
