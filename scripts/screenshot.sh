#!/usr/bin/env bash
# Runs the demo under an X server of its own and takes two pictures of the
# window: docs/screenshot.png with the demo's devices listed, and
# docs/screenshot-menu.png with the right-click menu open on a row. Needs
# root (the demo's namespaces) and the built program (./build.sh).
# QUILLAN_WINDOW_EXE and QUILLAN_PROBE choose other builds of the program and
# of the test probe, QUILLAN_VERSION_HEADER the generated/quillan_version.h of
# the build the program comes from.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
probe_exe=${QUILLAN_PROBE:-build/mingw-x86_64/tests/wine/quillan_probe.exe}
if [ -z "${QUILLAN_PROBE:-}" ]; then
  cmake --build build/mingw-x86_64 --target quillan_probe >/dev/null
fi
# The window's title is the build's own (the version in it changes).
version_header=${QUILLAN_VERSION_HEADER:-build/mingw-x86_64/generated/quillan_version.h}
title=$(scripts/window-title.sh "$version_header")
export WINEPREFIX=${QUILLAN_SCREENSHOT_WINEPREFIX:-$root/build/screenshot-wine-prefix}
export QUILLAN_DEMO_WINEPREFIX=$WINEPREFIX WINEDEBUG=-all
mkdir -p docs

display=97
while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
export DISPLAY=:$display
Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
demo_pid=""
cleanup() {
  if [ -n "$demo_pid" ] && kill -0 "$demo_pid" 2>/dev/null; then
    probe close >/dev/null 2>&1 || true
    for _ in $(seq 1 100); do kill -0 "$demo_pid" 2>/dev/null || break; sleep 0.1; done
    kill "$demo_pid" 2>/dev/null || true
    wait "$demo_pid" 2>/dev/null || true
  fi
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# The probe runs in the demo's namespace: Wine lists the adapters that the
# services of its session see, so no part of the session may start outside.
probe() {
  timeout 30 ip netns exec "qdm${demo_pid}w" "$root/tests/wine/wine-run" "$probe_exe" "$@" \
    2>/dev/null | tr -d '\r'
}
rows() { probe rows | grep -c . || true; }

# This prefix shows every program on one virtual desktop, which Wine draws
# with window frames of its own (the X server has no window manager), and on
# which the probe sees the window too. Made before anything else uses it.
"$root/tests/wine/wine-run" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
"$root/tests/wine/wine-run" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 700x420 /f >/dev/null 2>&1
scripts/demo.sh &
demo_pid=$!
# Nothing of Wine may start before the demo's session runs in its namespace
# (named after the demo's process): wait for the program to run there.
program_in_namespace() {
  local pid
  for pid in $(ip netns pids "qdm${demo_pid}w" 2>/dev/null); do
    tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null | grep -q 'Quillan\.exe' && return 0
  done
  return 1
}
for _ in $(seq 1 1200); do
  program_in_namespace && break
  kill -0 "$demo_pid" 2>/dev/null || { echo "screenshot.sh: the demo ended early" >&2; exit 1; }
  sleep 0.1
done
probe wait "$title" 60 visible || { echo "screenshot.sh: no window" >&2; exit 1; }
desktop=$(xdotool search --name 'Wine desktop' | head -1)
# Every device of the demo has been listed once a whole round was played.
devices=$(grep -v '^#' scripts/demo-frames.txt | grep -o '02:5C:B1:[0-9A-F:]*' | sort -u | wc -l)
for _ in $(seq 1 120); do [ "$(rows)" -ge "$devices" ] && break; sleep 0.5; done
echo "screenshot.sh: $(rows) of $devices devices listed" >&2

import -window "$desktop" docs/screenshot.png

read -r x y < <(probe rowpoint 1)
xdotool mousemove --window "$desktop" "$x" "$y" click 3
sleep 1
import -window "$desktop" docs/screenshot-menu.png
xdotool key Escape
echo "screenshot.sh: wrote docs/screenshot.png and docs/screenshot-menu.png" >&2
