#!/usr/bin/env bash
# Builds and runs one libFuzzer target for a given time:
#   bash scripts/fuzz.sh <target> [seconds, default 600] [further libFuzzer flags]
# e.g. `bash scripts/fuzz.sh zip 900`. Installs clang and its runtime, builds with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer into build-fuzz/, and fuzzes starting
# from the target's kept corpus (tests/fuzz/<target>/corpus, read only). New inputs go to
# build-fuzz/corpus/<target>; a crash, hang or leak is written to
# build-fuzz/findings/<target>/. Once mended, copy the finding into the kept corpus so that
# the ordinary test fuzz/replay_<target> replays it for ever. `bash scripts/fuzz.sh --list`
# lists the targets.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if [ "${1:-}" = "--list" ]; then
  ls tests/fuzz | while read -r d; do [ -d "tests/fuzz/$d" ] && echo "$d"; done
  exit 0
fi
target=${1:?usage: scripts/fuzz.sh <target> [seconds] [libFuzzer flags]}
seconds=${2:-600}
shift $(( $# >= 2 ? 2 : 1 ))
[ -d "tests/fuzz/$target" ] || { echo "No fuzz target '$target' (see --list)" >&2; exit 2; }

bash scripts/deps.sh
KESTROX_EXTRA_PACKAGES="clang libclang-rt-14-dev" bash scripts/deps.sh

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROX_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ > build-fuzz.log 2>&1 || { cat build-fuzz.log; exit 1; }
cmake --build build-fuzz -j"$(nproc)" --target "fuzz_$target" >> build-fuzz.log 2>&1 || { tail -n 80 build-fuzz.log; exit 1; }

work="$root/build-fuzz/corpus/$target"
findings="$root/build-fuzz/findings/$target"
mkdir -p "$work" "$findings"
env_root="$root/build-fuzz/env/$target"
mkdir -p "$env_root/home" "$env_root/device"
echo "Fuzzing $target for $seconds s (new inputs: $work, findings: $findings)"
cd "$findings"
env QT_QPA_PLATFORM=offscreen HOME="$env_root/home" XDG_CONFIG_HOME="$env_root/home/.config" \
    XDG_DATA_HOME="$env_root/home/.local/share" KESTRO_DEVICE_DIR="$env_root/device" KESTRO_MESSAGEBOX_SINK=1 \
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0}" \
    UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
  "$root/build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$@" "$work" "$root/tests/fuzz/$target/corpus"
