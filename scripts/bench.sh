#!/usr/bin/env bash
# Installs what the benchmarks need (Google Benchmark, and Qt Quick for bench_Compare's QML
# contender), builds everything into ./build and runs every benchmark registered under the
# CTest label "bench", one after the other, printing each one's figures:
#   bash scripts/bench.sh            every benchmark
#   bash scripts/bench.sh -R Compare only those whose name matches (further arguments go
#                                    to ctest)
# Benchmarks measure time: run them on a machine that is otherwise quiet.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh --bench
bash scripts/build.sh
cd build
ctest -L bench -V --timeout 1800 "$@"
