#!/usr/bin/env bash
# Prints the main window's title as a build made it, from that build's
# generated/quillan_version.h, so that scripts that look for the window
# follow the version.
#   window-title.sh VERSION-HEADER
set -euo pipefail
header=${1:?usage: window-title.sh VERSION-HEADER}
title=$(sed -n 's/^#define QUILLAN_WINDOW_TITLE "\(.*\)"$/\1/p' "$header" 2>/dev/null || true)
[ -n "$title" ] || { echo "window-title.sh: no window title in $header: run ./build.sh first" >&2; exit 1; }
printf '%s\n' "$title"
