#!/usr/bin/env bash
# Configures and builds KestroX into ./build (the application directory is build/app),
# showing CMake's progress as it goes; the output is kept in build.log as well.
#   bash scripts/build.sh          everything: the engine, the tests and the benchmarks
#   bash scripts/build.sh --run    only what a run of the engine needs (target KestroRun)
# It builds with one job per processor unless CMAKE_BUILD_PARALLEL_LEVEL says otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

target=()
if [ "${1:-}" = "--run" ]; then
  target=(--target KestroRun)
fi

# A configured tree reconfigures itself when a CMakeLists.txt changes, so a run with
# nothing changed goes straight to the (empty) build. A full build configures anew, which
# picks up packages installed since (the benchmarks' library). A new tree is built with
# Ninja, whose build with nothing to do takes a fraction of a second; a tree configured
# before keeps the generator it has.
: > build.log
if [ ! -f build/CMakeCache.txt ] || [ ${#target[@]} -eq 0 ]; then
  generator=()
  if [ ! -f build/CMakeCache.txt ] && command -v ninja > /dev/null; then
    generator=(-G Ninja)
  fi
  echo "Configuring the build in $(pwd)/build"
  cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" >> build.log 2>&1 \
    || { cat build.log; exit 1; }
fi
cmake --build build -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "${target[@]}" 2>&1 | tee -a build.log
echo "Built into $(pwd)/build (application directory: build/app)"
