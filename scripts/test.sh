#!/usr/bin/env bash
# Installs what is needed, builds KestroX and runs the whole test suite (benchmarks and the
# soak aside):
#   bash scripts/test.sh
# With --sanitize it builds into build-asan/ with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test, the soak included, under AddressSanitizer,
# LeakSanitizer and UndefinedBehaviorSanitizer; the first error stops the test that made
# it. Leaks that belong to Qt, fontconfig or the X libraries alone are listed, each with its
# reason, in tests/sanitizer/lsan.supp.
# With --thread it builds into build-tsan/ with ThreadSanitizer the tests labelled
# "thread" (those that run code on the decoding, network, command and install threads)
# and runs them; a race reported in a test fails it. Qt is not built with the sanitizer:
# what it does inside itself is not looked at, tests/sanitizer/TsanQtLocks.cpp shows the
# sanitizer the locks, posted events and queued calls our code hands it, and the hand-offs
# whose ordering lies wholly inside Qt are listed, each with its reason, in
# tests/sanitizer/tsan.supp. Further arguments go to ctest (e.g. -R core).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

mode=plain
if [ "${1:-}" = "--sanitize" ] || [ "${1:-}" = "--thread" ]; then
  mode=${1#--}
  shift
fi

bash scripts/deps.sh

if [ "$mode" = plain ]; then
  bash scripts/build.sh
  cd build
  ctest -j"$(nproc)" -LE 'bench|soak' --output-on-failure --timeout 600 "$@"
  exit 0
fi

if [ "$mode" = thread ]; then
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROX_SANITIZE=thread \
    > build-tsan.log 2>&1 || { cat build-tsan.log; exit 1; }
  cmake --build build-tsan -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target KestroThreadTests >> build-tsan.log 2>&1 \
    || { tail -n 80 build-tsan.log; exit 1; }
  echo "Built the thread tests into $root/build-tsan with ThreadSanitizer"
  # Qt and the libraries below it are not built with the sanitizer: what they do inside
  # themselves is not looked at (ignore_noninstrumented_modules).
  export TSAN_OPTIONS="suppressions=$root/tests/sanitizer/tsan.supp:ignore_noninstrumented_modules=1:second_deadlock_stack=1:history_size=4"
  # Shows the sanitizer the locks Qt takes for our code (tests/sanitizer/TsanQtLocks.cpp).
  export LD_PRELOAD="$root/build-tsan/tests/sanitizer/TsanQtLocks.so${LD_PRELOAD:+ $LD_PRELOAD}"
  cd build-tsan
  ctest -j"$(nproc)" -L thread --output-on-failure --timeout 1800 "$@"
  exit 0
fi

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROX_SANITIZE=address,undefined \
  > build-asan.log 2>&1 || { cat build-asan.log; exit 1; }
cmake --build build-asan -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >> build-asan.log 2>&1 || { tail -n 80 build-asan.log; exit 1; }
echo "Built into $root/build-asan with AddressSanitizer and UndefinedBehaviorSanitizer"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd build-asan
ctest -j"$(nproc)" -LE bench --output-on-failure --timeout 1800 "$@"
