#!/usr/bin/env bash
# Installs what is needed, builds KestroX and runs the whole test suite (benchmarks aside).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
cd build
ctest -j"$(nproc)" -LE bench --output-on-failure --timeout 600
