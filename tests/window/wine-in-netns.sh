#!/usr/bin/env bash
# Runs a Windows test program under Wine inside a network namespace made for
# this run and removed when it ends, also on failure. The namespace holds its
# loopback adapter and one veth pair, qtlwa and qtlwb, all up and quiet (no
# IPv6), so the program lists exactly these three adapters and captures
# nothing.
#   wine-in-netns.sh PROGRAM ARGS...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ns="qtl$$n$RANDOM"
# Removed by the trap when this script ends, by the guardian also when ctest
# kills it at the test's time limit.
exec {guard}> >(exec "$here/../support/namespace-guardian")
echo "$ns" >&"$guard"
ip netns add "$ns"
cleanup() {
  # Wine's helper processes outlive the program by a few seconds and would
  # keep the namespace; end what is left of them.
  ip netns exec "$ns" timeout 20 "$(command -v wineserver)" -w 2>/dev/null || true
  for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
  ip netns del "$ns" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 1' INT TERM
# A Wine server already running for the prefix was started outside: let it
# end, so the program's own server and helpers start in the namespace.
export WINEPREFIX=${WINEPREFIX:-${QUILLAN_WINEPREFIX:-/tmp/quillan-wine}}
timeout 20 wineserver -w 2>/dev/null || true
ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
ip -n "$ns" link add qtlwa type veth peer name qtlwb
for dev in lo qtlwa qtlwb; do ip -n "$ns" link set "$dev" up; done
set +e
ip netns exec "$ns" "$here/../wine/wine-run" "$@" {guard}>&-
status=$?
exit $status
