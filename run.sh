#!/usr/bin/env bash
# Builds what the chosen job runs (incrementally: quick when nothing changed),
# then runs it. The main job is a live scan with the Linux front end, as root;
# arguments go to the scan:
#   ./run.sh                      every adapter that is up and carries Ethernet
#   ./run.sh -i eth0 --seconds 30 --json --log Quillan.log
#   ./run.sh --window             the Windows window under 64-bit Wine
#   ./run.sh --demo [--cli]       the window (or the front end) on played frames
# Devices go to standard output, everything else to standard error.
set -euo pipefail
cd "$(dirname "$0")"

case "${1:-}" in
  # Other jobs claim their first argument here (--window, --demo, ...).
  --window)
    # The Windows discovery window under 64-bit Wine, as root.
    shift
    ./build.sh --preset mingw-x86_64 --target Quillan >&2
    exec scripts/run-window.sh "$@"
    ;;
  --demo)
    # A namespace with a veth pair, the window (or with --cli the Linux front
    # end) on one end, the maker's devices played on the other.
    shift
    scripts/install-deps.sh window >&2
    if [ "${1:-}" = --cli ]; then ./build.sh --preset frontend --target quillan >&2; else ./build.sh --preset mingw-x86_64 --target Quillan >&2; fi
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo --preserve-env=DISPLAY,XAUTHORITY)
    exec "${as_root[@]}" scripts/demo.sh "$@"
    ;;
  *)
    # The front end alone: a compiler, CMake, Ninja and libpcap, no tests.
    ./build.sh --preset frontend --target quillan >&2
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    exec "${as_root[@]}" build/frontend/cli/quillan scan "$@"
    ;;
esac
