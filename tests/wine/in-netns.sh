#!/usr/bin/env bash
# Runs a Wine command (wine-run PROGRAM ...) inside a network namespace of its
# own, made for this run and removed when it ends, also on failure. The
# namespace holds its loopback adapter, up (or down with --lo-down); with
# --veth-pairs N also the 2N ends of N veth pairs, up; with --veth-pair A B
# one pair of those names; --no-ipv6 keeps IPv6 off its adapters. No frame
# reaches any of them.
#   in-netns.sh [--lo-down] [--veth-pairs N] [--veth-pair A B] [--no-ipv6] COMMAND ARGS...
#
# Each run has a Wine session of its own. Wine lists adapters in its helper
# processes, which belong to the session's server: a server left running from
# before would answer from another namespace, and one ending (two seconds
# after its last program) may meet the next program on its way out. So a
# session still running is waited for before the start, and this run's
# session is ended with the command.
#
# A program that fails having printed nothing never reached its main (the
# test programs write unbuffered): Wine did not start it. That is said and
# the command run once more, in a new session.
set -euo pipefail
lo=up
pairs=0
named=()
ipv6=on
while [ $# -gt 0 ]; do
  case "$1" in
    --lo-down) lo=down; shift ;;
    --veth-pairs) pairs=$2; shift 2 ;;
    --veth-pair) named=("$2" "$3"); shift 3 ;;
    --no-ipv6) ipv6=off; shift ;;
    *) break ;;
  esac
done
export WINEPREFIX=${WINEPREFIX:-${QUILLAN_WINEPREFIX:-/tmp/quillan-wine}}
ns="qwn$$n$RANDOM"
log=$(mktemp)
# Removed by the trap when this script ends, by the guardian also when ctest
# kills it at the test's time limit.
exec {guard}> >(exec "$(dirname "$0")/../support/namespace-guardian")

end_session() {
  # What is left of the session: its helpers, and the server after them.
  wineserver -k 2>/dev/null || true
  timeout 20 wineserver -w 2>/dev/null || true
  for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
}
cleanup() {
  end_session
  ip netns del "$ns" 2>/dev/null || true
  rm -f "$log"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

echo "$ns" >&"$guard"
ip netns add "$ns"
if [ "$ipv6" = off ]; then
  ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
fi
ip -n "$ns" link set lo "$lo"
add_pair() {
  ip -n "$ns" link add "$1" type veth peer name "$2"
  ip -n "$ns" link set "$1" up
  ip -n "$ns" link set "$2" up
}
for i in $(seq 1 "$pairs"); do add_pair "qv${i}a" "qv${i}b"; done
if [ ${#named[@]} -eq 2 ]; then add_pair "${named[@]}"; fi

# A session started outside (the build's test listing, the prefix's set-up)
# ends first, so that this one's server and helpers start in the namespace.
timeout 20 wineserver -w 2>/dev/null || true

run() {
  ip netns exec "$ns" "$@" {guard}>&- 2>&1 | tee "$log" {guard}>&-
  return "${PIPESTATUS[0]}"
}
status=0
run "$@" || status=$?
if [ "$status" -ne 0 ] && [ ! -s "$log" ]; then
  echo "in-netns.sh: the program ended with status $status having printed nothing: Wine did not start it; once more in a new session" >&2
  end_session
  status=0
  run "$@" || status=$?
fi
exit "$status"
