#!/usr/bin/env bash
# Starts the discovery window (dist/win64/Quillan.exe) under 64-bit Wine with
# the rights that capture needs (root), in the current directory, where its
# activity log Quillan.log goes. It scans every adapter of this machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=${QUILLAN_WINDOW_EXE:-$root/dist/win64/Quillan.exe}
[ -f "$exe" ] || { echo "run-window.sh: $exe is missing: run ./build.sh first" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "run-window.sh: needs an X display (DISPLAY)" >&2; exit 1; }
export WINEPREFIX=${QUILLAN_WINDOW_WINEPREFIX:-$root/build/window-wine-prefix}
if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=DISPLAY,XAUTHORITY,WINEPREFIX "$root/tests/wine/wine-run" "$exe"
fi
exec "$root/tests/wine/wine-run" "$exe"
