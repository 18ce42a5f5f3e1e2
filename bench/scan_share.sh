#!/usr/bin/env bash
# The share of a large object file's load that the scanner ahead of Qt's reader costs, in
# instructions counted by callgrind, for one build or several side by side:
#   bash bench/scan_share.sh <build> [<other build> ...]
# e.g. `bash bench/scan_share.sh build-against-<revision>/build build` after
# `bash scripts/bench.sh --against <revision>` (or after building bench_LargeObjectFile in
# each). Each build's bench_LargeObjectFile loads its file once under callgrind, which
# collects only while it loads: the load's instructions are callgrind's totals, the
# scanner's the inclusive cost of OutsideXmlScanner's scan and drop.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: bash bench/scan_share.sh <build> [<other build> ...]" >&2; exit 2; }
command -v valgrind > /dev/null || { echo "valgrind is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Callgrind's count of the instructions of one load in build `$1`, with `$2` the program's
# own option (or nothing) and the rest callgrind's options.
count() {
  local program="$1/bench/bench_LargeObjectFile" option="$2" out="$work/callgrind.out"
  shift 2
  rm -f "$out"
  valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out" "$@" "$program" --loads 1 $option \
    > "$work/run.txt" 2> "$work/valgrind.txt" || { cat "$work/run.txt" "$work/valgrind.txt" >&2; exit 1; }
  awk '/^summary:/ { print $2 }' "$out"
}
printf '%-44s %18s %18s %8s %14s\n' build "load instructions" "scanner's" share "per character"
for build in "$@"; do
  [ -x "$build/bench/bench_LargeObjectFile" ] || { echo "no $build/bench/bench_LargeObjectFile" >&2; exit 1; }
  # The load alone (the program switches collection on and off around it), then the
  # scanner alone (collection on inside its functions).
  total=$(count "$build" --collect-load)
  scanner=$(count "$build" "" --toggle-collect='OutsideXmlScanner::scan(*' --toggle-collect='OutsideXmlScanner::drop(*')
  characters=$(awk '/^bench_LargeObjectFile:/ { print $(NF - 1) }' "$work/run.txt")
  awk -v b="$build" -v t="$total" -v s="$scanner" -v n="$characters" 'BEGIN {
    printf "%-44s %16.1f M %16.1f M %7.1f%% %14.1f\n", b, t / 1e6, s / 1e6, 100 * s / t, s / n }'
done
