#!/usr/bin/env bash
# Runs a command inside a network namespace of its own, made for this run and
# removed when it ends, also on failure. The namespace holds nothing but its
# loopback adapter, up (or down with --lo-down), so a scan sees exactly one
# quiet adapter and no frame reaches it.
#   in-netns.sh [--lo-down] COMMAND ARGS...
set -euo pipefail
lo=up
if [ "${1:-}" = "--lo-down" ]; then lo=down; shift; fi
ns="qwn$$n$RANDOM"
ip netns add "$ns"
trap 'ip netns del "$ns" 2>/dev/null || true' EXIT
ip netns exec "$ns" ip link set lo "$lo"
# Not exec: the trap must run after the command.
set +e
ip netns exec "$ns" "$@"
status=$?
exit $status
