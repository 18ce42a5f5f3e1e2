#!/usr/bin/env bash
# Installs what is needed, builds KestroX and runs the whole test suite (benchmarks and the
# soak aside):
#   bash scripts/test.sh
# With --sanitize it builds into build-asan/ with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test, the soak included, under AddressSanitizer,
# LeakSanitizer and UndefinedBehaviorSanitizer; the first error stops the test that made
# it. Leaks that belong to Qt, fontconfig or the X libraries alone are listed, each with its
# reason, in tests/sanitizer/lsan.supp. Further arguments go to ctest (e.g. -R core).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

sanitize=0
if [ "${1:-}" = "--sanitize" ]; then
  sanitize=1
  shift
fi

bash scripts/deps.sh

if [ "$sanitize" = 0 ]; then
  bash scripts/build.sh
  cd build
  ctest -j"$(nproc)" -LE 'bench|soak' --output-on-failure --timeout 600 "$@"
  exit 0
fi

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROX_SANITIZE=address,undefined \
  > build-asan.log 2>&1 || { cat build-asan.log; exit 1; }
cmake --build build-asan -j"$(nproc)" >> build-asan.log 2>&1 || { tail -n 80 build-asan.log; exit 1; }
echo "Built into $root/build-asan with AddressSanitizer and UndefinedBehaviorSanitizer"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd build-asan
ctest -j"$(nproc)" -LE bench --output-on-failure --timeout 1800 "$@"
