#!/usr/bin/env bash
# Runs a command inside a network namespace of its own, made for this run and
# removed when it ends, also on failure. The namespace holds its loopback
# adapter, up (or down with --lo-down), and with --veth-pairs N also the 2N
# ends of N veth pairs, up; no frame reaches any of them.
#   in-netns.sh [--lo-down] [--veth-pairs N] COMMAND ARGS...
set -euo pipefail
lo=up
pairs=0
while [ $# -gt 0 ]; do
  case "$1" in
    --lo-down) lo=down; shift ;;
    --veth-pairs) pairs=$2; shift 2 ;;
    *) break ;;
  esac
done
ns="qwn$$n$RANDOM"
# Removed by the trap when this script ends, by the guardian also when ctest
# kills it at the test's time limit.
exec {guard}> >(exec "$(dirname "$0")/../support/namespace-guardian")
echo "$ns" >&"$guard"
ip netns add "$ns"
trap 'ip netns del "$ns" 2>/dev/null || true' EXIT
ip netns exec "$ns" ip link set lo "$lo"
for i in $(seq 1 "$pairs"); do
  ip netns exec "$ns" ip link add "qv${i}a" type veth peer name "qv${i}b"
  ip netns exec "$ns" ip link set "qv${i}a" up
  ip netns exec "$ns" ip link set "qv${i}b" up
done
# Not exec: the trap must run after the command.
set +e
ip netns exec "$ns" "$@" {guard}>&-
status=$?
exit $status
