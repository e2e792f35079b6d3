#!/usr/bin/env bash
# Builds the native frame player (Linux, libpcap) into OUTPUT when it is
# missing or older than its sources.
#   build-frame-player.sh OUTPUT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=${1:?usage: build-frame-player.sh OUTPUT}
sources=("$here/frame-player/frame_player.cpp" "$root/tests/support/frame_builder.cpp")
stale=0
[ -x "$out" ] || stale=1
for s in "${sources[@]}" "$root/tests/support/frame_builder.h"; do
  [ "$s" -nt "$out" ] 2>/dev/null && stale=1
done
[ $stale -eq 0 ] && exit 0
mkdir -p "$(dirname "$out")"
g++ -std=c++20 -O2 -Wall -Wextra -I"$root/tests/support" "${sources[@]}" -lpcap -o "$out.tmp"
mv "$out.tmp" "$out"
