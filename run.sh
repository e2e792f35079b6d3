#!/usr/bin/env bash
# Builds (incrementally: quick when nothing changed), then runs the main job:
# a live scan with the Linux front end, as root. Arguments go to the scan:
#   ./run.sh                      every adapter that is up and carries Ethernet
#   ./run.sh -i eth0 --seconds 30 --json --log Quillan.log
# Devices go to standard output, everything else to standard error.
set -euo pipefail
cd "$(dirname "$0")"

./build.sh >&2

case "${1:-}" in
  # Other jobs claim their first argument here (--window, --demo, ...).
  *)
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    exec "${as_root[@]}" dist/linux/quillan scan "$@"
    ;;
esac
