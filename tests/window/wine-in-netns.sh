#!/usr/bin/env bash
# Runs a Windows test program under Wine inside a network namespace made for
# this run and removed when it ends, also on failure. The namespace holds its
# loopback adapter and one veth pair, qtlwa and qtlwb, all up and quiet (no
# IPv6), so the program lists exactly these three adapters and captures
# nothing.
#   wine-in-netns.sh PROGRAM ARGS...
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../wine/in-netns.sh" --veth-pair qtlwa qtlwb --no-ipv6 "$here/../wine/wine-run" "$@"
