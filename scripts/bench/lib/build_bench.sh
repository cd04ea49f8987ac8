# Sourced by the benchmark scripts: moves to the project root and builds the
# given targets in the optimised benchmark build, build-bench/.
cd "$(dirname "${BASH_SOURCE[0]}")/../../.."
build_bench() {
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DFOTOWELL_BUILD_DESKTOP=OFF \
      -DFOTOWELL_BUILD_TESTS=OFF >/dev/null
  cmake --build build-bench -j"$(nproc)" --target "$@"
}
