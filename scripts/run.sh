#!/usr/bin/env bash
# Installs what is needed, builds what a run needs (not the tests or the benchmarks) and
# shows the engine on the Today screen: the Today-screen host loads the Today item, which
# starts the launcher KSTR from the default application directory.
#
# The engine runs on a copy of the built application directory (build/app) kept with the
# person's data, ~/.local/share/kestrox/app ($XDG_DATA_HOME/kestrox/app). Each run brings
# its program files up to date with the build and never overwrites what is the person's:
# the widget catalogue, the provider list, the settings definitions, the layouts, the
# uninstall records, the packages waiting in install/ and the installed widgets' files.
# Those come from appdir/ only where the person has none; a default catalogue entry new
# since the last run is added (KestroAppDirUpdate does this). So neither a rebuild, a pull
# nor `rm -rf build` loses them. The device's state (registry, windows, screen) lives in
# the device folder (KESTRO_DEVICE_DIR, by default ~/.local/share/kestrox/device).
#
# With a display the Today screen opens in a window; closing it ends the engine too.
# Without one it runs for a few seconds under a private X server (Xvfb) and saves a
# screenshot of the Today screen, whose file name it prints; the run fails when the
# screenshot shows no frame of the engine. One engine runs per device folder and per
# application directory: a second start says which one runs and ends (status 6), before
# the update changes anything in the person's copy. Further arguments go to the host, e.g. --vga (a
# 480x640 screen), --taskbar-away, --scrollbar, --quit-after N.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/deps.sh --run
bash scripts/build.sh --run

host="$root/build/bin/KestroTodayHost"
data="${XDG_DATA_HOME:-$HOME/.local/share}"
case "$data" in /*) ;; *) data="$HOME/.local/share" ;; esac
app="$data/kestrox/app"
echo "Application directory: $app"
"$root/build/bin/KestroAppDirUpdate" "$root/build/app" "$root/appdir" "$app"

if [ -n "${DISPLAY:-}" ]; then
  exec "$host" --app-path "$app" "$@"
fi

shot="$root/build/today-screen.png"
rm -f "$shot"
echo "No display: running the Today screen under Xvfb for ${KESTROX_RUN_SECONDS:-8} seconds"
status=0
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  env QT_QPA_PLATFORM=xcb "$host" --app-path "$app" --quit-after "${KESTROX_RUN_SECONDS:-8}" \
      --screenshot "$shot" "$@" || status=$?
if [ "$status" -ne 0 ]; then
  echo "The Today screen ended with status $status: see its message above" >&2
  exit "$status"
fi
if [ ! -f "$shot" ]; then
  echo "No screenshot was written" >&2
  exit 1
fi
echo "Screenshot of the Today screen: $shot"
