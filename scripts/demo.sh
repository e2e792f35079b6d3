#!/usr/bin/env bash
# Shows the product at work without any real device: a network namespace
# with a veth pair, the discovery program on one end (the Windows window under
# 64-bit Wine, or with --cli the Linux front end), and on the other end the
# frames of scripts/demo-frames.txt played again and again until the program
# ends. The namespaces go when the demo ends, however it ends. Needs root.
#   demo.sh [--cli]
# QUILLAN_WINDOW_EXE and QUILLAN_CLI choose other builds of the two programs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=window
while [ $# -gt 0 ]; do
  case "$1" in
    --cli) mode=cli; shift ;;
    *) echo "usage: demo.sh [--cli]" >&2; exit 2 ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "demo.sh: needs root for the network namespaces" >&2; exit 1; }

player=$root/build/frame-player/frame-player
"$root/scripts/build-frame-player.sh" "$player"
id="qdm$$"
window_ns="${id}w" peer_ns="${id}p"
export WINEPREFIX=${QUILLAN_DEMO_WINEPREFIX:-$root/build/demo-wine-prefix}
player_pid="" program_pid=""
# The processes in the namespaces end first: a namespace lives on, hidden,
# while anything runs in it.
cleanup() {
  if [ "$mode" = window ]; then wineserver -k 2>/dev/null || true; fi
  for pid in $program_pid $player_pid; do kill "$pid" 2>/dev/null || true; done
  for pid in $program_pid $player_pid; do wait "$pid" 2>/dev/null || true; done
  ip netns del "$window_ns" 2>/dev/null || true
  ip netns del "$peer_ns" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

ip netns add "$window_ns"
ip netns add "$peer_ns"
ip link add "${id}a" netns "$window_ns" type veth peer name "${id}b" netns "$peer_ns"
for end in "$window_ns:${id}a" "$peer_ns:${id}b"; do
  ns=${end%%:*} dev=${end#*:}
  ip netns exec "$ns" sysctl -qw "net.ipv6.conf.$dev.disable_ipv6=1"
  ip netns exec "$ns" ip link set "$dev" up
  ip netns exec "$ns" ip link set lo up
done

ip netns exec "$peer_ns" "$player" --gap 400 --rounds 0 --pause 3000 "${id}b" \
  -f "$root/scripts/demo-frames.txt" &
player_pid=$!

echo "demo: devices play on ${id}b; the program listens on ${id}a (namespace $window_ns)" >&2
if [ "$mode" = cli ]; then
  cli=${QUILLAN_CLI:-$root/dist/linux/quillan}
  [ -x "$cli" ] || { echo "demo.sh: $cli is missing: run ./build.sh first" >&2; exit 1; }
  echo "demo: Ctrl+C ends it" >&2
  # In the background, with the shell waiting: bash runs its traps only
  # between commands, and a stop signal must not wait for the program.
  ip netns exec "$window_ns" "$cli" scan -i "${id}a" &
  program_pid=$!
  wait "$program_pid" || true
else
  exe=${QUILLAN_WINDOW_EXE:-$root/dist/win64/Quillan.exe}
  [ -f "$exe" ] || { echo "demo.sh: $exe is missing: run ./build.sh first" >&2; exit 1; }
  [ -n "${DISPLAY:-}" ] || { echo "demo.sh: the window needs an X display (DISPLAY)" >&2; exit 1; }
  # A new prefix is made first, outside the namespace; then, since Wine lists
  # the adapters that its own services see, its session starts anew in the
  # window's namespace. Nothing of Wine may run outside it from here on.
  "$root/tests/wine/wine-run" cmd /c exit 0 >/dev/null 2>&1 || true
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  echo "demo: close the window to end it" >&2
  workdir=$(mktemp -d)
  (cd "$workdir" && ip netns exec "$window_ns" "$root/tests/wine/wine-run" "$exe") &
  program_pid=$!
  wait "$program_pid" || true
  echo "demo: the window's activity log was $workdir/Quillan.log" >&2
fi
