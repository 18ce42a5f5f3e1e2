#!/usr/bin/env bash
# Installs what the benchmarks need (Google Benchmark, and Qt Quick for bench_Compare's QML
# contenders), builds everything into ./build and runs every benchmark registered under the
# CTest label "bench", one after the other, printing each one's figures:
#   bash scripts/bench.sh            every benchmark
#   bash scripts/bench.sh -R Compare only those whose name matches (further arguments go
#                                    to ctest)
#   bash scripts/bench.sh --against <git revision> [repetitions]
#                                    this tree against an older engine, side by side: the
#                                    revision's sources with this tree's bench/ folder are
#                                    built into build-against-<revision>/, then the load
#                                    (bench_Compare), start-up and turn (bench_StartUp,
#                                    bench_Turn), the first frame of a Today screen of 30
#                                    widgets and of the default one (bench_FirstFrame) and
#                                    those screens idle (bench_Idle) are measured for both,
#                                    in turn; repetitions (default 5) of bench_Compare.
# Benchmarks measure time: run them on a machine that is otherwise quiet.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh --bench
bash scripts/build.sh

if [ "${1:-}" != "--against" ]; then
  cd build
  exec ctest -L bench -V --timeout 1800 "$@"
fi

revision=${2:?"--against needs a git revision"}
repetitions=${3:-5}
sha=$(git rev-parse --short "$revision^{commit}")
other=build-against-$sha
echo "Building $revision ($sha) with this tree's benchmarks into $other/"
rm -rf "$other/src"
mkdir -p "$other/src"
git archive "$sha" | tar -x -C "$other/src"
rm -rf "$other/src/bench"
cp -r bench "$other/src/bench"
launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$other/src" -B "$other/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  > "$other.log" 2>&1 || { cat "$other.log"; exit 1; }
cmake --build "$other/build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >> "$other.log" 2>&1 \
  || { tail -40 "$other.log"; exit 1; }

before=$other/build
after=build
echo "== load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== bench_Compare: the engine here ('engine') and at $sha ('before'), QML and the floor, interleaved"
"$after/bench/bench_Compare" --against "$before/bench/bench_Compare" --repetitions "$repetitions"
for program in bench_StartUp bench_Turn; do
  for round in 1 2; do
    for side in before after; do
      dir=$before
      [ "$side" = after ] && dir=$after
      echo "== $program, $side ($([ "$side" = after ] && echo this tree || echo "$sha")), round $round," \
           "load average $(cut -d' ' -f1-3 /proc/loadavg)"
      (cd "$dir/bench" && QT_QPA_PLATFORM=offscreen KESTRO_MESSAGEBOX_SINK=1 "./$program")
    done
  done
done
for widgets in 30 0; do
  echo "== bench_FirstFrame, $widgets widgets (0: the default screen), this tree ('this') and $sha" \
       "('against') in turn, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  "$after/bench/bench_FirstFrame" 10 --widgets "$widgets" --against "$before/bin/KestroTodayHost" "$before/app"
done
for widgets in 30 0; do
  for side in before after; do
    dir=$before
    [ "$side" = after ] && dir=$after
    echo "== bench_Idle, $widgets widgets (0: the default screen), $side"
    "$after/bench/bench_Idle" --host "$dir/bin/KestroTodayHost" --app "$dir/app" --widgets "$widgets"
  done
done
echo "== load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
