#!/usr/bin/env bash
# Installs the Debian 12 packages KestroX needs to build, test and run:
#   bash scripts/deps.sh         everything, the tests and the benchmarks included
#   bash scripts/deps.sh --run   only what building and running the engine needs
#   bash scripts/deps.sh --bench everything, and Qt Quick for the benchmarks' QML contender
set -euo pipefail

packages=(
  build-essential cmake ninja-build
  qtbase5-dev qtscript5-dev qttools5-dev-tools qttools5-dev libqt5svg5-dev
  zlib1g-dev libminizip-dev libjpeg62-turbo-dev
  libical-dev libfontconfig-dev
  libssl3 ca-certificates
  xvfb xauth x11-utils libxcb1-dev
  xdg-utils
)
# The benchmarks (Google Benchmark) are built with the tests only; the tests of the Today
# screen under a window manager drive it with xdotool on openbox.
if [ "${1:-}" != "--run" ]; then
  packages+=(libbenchmark-dev openbox xdotool)
fi
# QML is needed by one benchmark alone (bench_Compare), never by a run or a test.
if [ "${1:-}" = "--bench" ]; then
  packages+=(qtdeclarative5-dev qml-module-qtquick2 qml-module-qtquick-window2)
fi
# A caller may ask for more (the fuzz and sanitizer builds add clang and its runtime).
if [ -n "${KESTROX_EXTRA_PACKAGES:-}" ]; then
  read -r -a extra <<< "$KESTROX_EXTRA_PACKAGES"
  packages+=("${extra[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=
if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
