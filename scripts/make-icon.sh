#!/usr/bin/env bash
# Draws the program's icon (resources/quillan.ico): a blue disc with the
# rings of a listening radar and a found device as a bright dot. Run it again
# after changing the drawing; the .ico is committed.
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert -size 256x256 xc:none \
  -fill '#1F5FA8' -draw 'circle 128,128 128,6' \
  -fill none -stroke '#FFFFFF' -strokewidth 14 \
  -draw 'arc 40,40 216,216 200,340' \
  -draw 'arc 76,76 180,180 200,340' \
  -stroke none -fill '#FFFFFF' -draw 'circle 128,128 128,110' \
  -fill '#FFC02E' -draw 'circle 176,176 176,154' \
  "$tmp/icon.png"
for s in 16 24 32 48 64; do
  convert "$tmp/icon.png" -resize ${s}x${s} "$tmp/icon-$s.png"
done
convert "$tmp"/icon-16.png "$tmp"/icon-24.png "$tmp"/icon-32.png "$tmp"/icon-48.png \
  "$tmp"/icon-64.png resources/quillan.ico
echo "wrote resources/quillan.ico"
