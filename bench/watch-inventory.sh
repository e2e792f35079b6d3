#!/usr/bin/env bash
# The inventory at scale: a capture of DEVICES maker devices, each one frame
# per round, ROUNDS rounds with one device in CHANGE_EVERY taking a new IP
# each round after the first, played into a veth pair in a namespace this
# script makes (prefix qbi-, or $PREFIX-) while `quillan watch` records it.
# Prints: events recorded against those the capture holds, devices in the
# inventory, the watcher's peak memory (VmHWM), its memory each second (a
# flood must not make it climb past the devices' own), its CPU, and the time
# of `quillan inventory` over the result (median of 5 runs).
#
#   bench/watch-inventory.sh            (as root)
# Settings (environment): QUILLAN_BUILD (default build/native), DEVICES
# (100000), ROUNDS (3), CHANGE_EVERY (10), RATE frames/s (50000), PREFIX,
# QUILLAN_ARGS (more arguments for the watcher, e.g. "--buffer 32").
set -Eeuo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLAN_BUILD:-$root/build/native}
quillan=$build/cli/quillan
capture=$build/bench/inventory_capture
devices=${DEVICES:-100000}
rounds=${ROUNDS:-3}
change_every=${CHANGE_EVERY:-10}
rate=${RATE:-50000}
read -r -a quillan_args <<<"${QUILLAN_ARGS:-}"
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root for network namespaces" >&2; exit 1; }
for program in "$quillan" "$capture"; do
  [ -x "$program" ] || { echo "$0: $program is not built (set QUILLAN_BUILD)" >&2; exit 1; }
done

prefix=${PREFIX:-qbi}
ns=$prefix-$$
tx=$prefix-tx$$
rx=$prefix-rx$$
work=$(mktemp -d "/tmp/$prefix-inventory.XXXXXX")
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

ip netns add "$ns"
ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
ip -n "$ns" link add "$tx" type veth peer name "$rx"
ip -n "$ns" link set "$tx" up
ip -n "$ns" link set "$rx" up

expected=$("$capture" write "$work/devices.pcap" "$devices" "$rounds" "$change_every")
echo "capture: $devices devices x $rounds rounds, $(stat -c %s "$work/devices.pcap") bytes; expected events: $expected"

db=$work/inventory.db
ip netns exec "$ns" "$quillan" watch -i "$rx" --db "$db" --sensor bench "${quillan_args[@]}" > "$work/events" 2> "$work/err" &
pid=$!
for _ in $(seq 100); do grep -q "Ctrl-C stops" "$work/err" && break; sleep 0.1; done
# The watcher's memory each second while the flood goes on and after it.
( while kill -0 "$pid" 2>/dev/null; do
    awk '/VmRSS/ {printf "%d ", $2 / 1024}' /proc/"$pid"/status 2>/dev/null; sleep 1
  done ) > "$work/rss" &
sampler=$!
ip netns exec "$ns" "$capture" play "$tx" "$work/devices.pcap" "$rate"
# Until every line is out: the count stops growing.
last=-1
while [ "$(wc -l < "$work/events")" -ne "$last" ]; do last=$(wc -l < "$work/events"); sleep 1; done
hwm=$(awk '/VmHWM/ {print $2, $3}' /proc/"$pid"/status)
cpu=$(awk '{sum += $1} END {printf "%.2f", sum / 1e9}' /proc/"$pid"/task/*/schedstat)
kill -TERM "$pid"; wait "$pid" || true; pid=
wait "$sampler" || true
grep -E "dropped|events recorded" "$work/err" || true

new=$(grep -c $'\tnew\t' "$work/events" || true)
changed=$(grep -c $'\tip-changed\t' "$work/events" || true)
rows=$("$quillan" inventory --db "$db" | wc -l)
times=()
for _ in 1 2 3 4 5; do
  start=$(date +%s.%N)
  "$quillan" inventory --db "$db" > /dev/null
  times+=("$(echo "$(date +%s.%N) - $start" | bc)")
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)
echo "recorded: new $new, ip-changed $changed; devices in the inventory: $rows"
echo "watcher: peak memory (VmHWM) $hwm, CPU ${cpu} s"
echo "watcher memory each second (VmRSS, MiB): $(cat "$work/rss")"
echo "quillan inventory over $rows devices: median ${median} s of 5 (${times[*]})"
echo "database: $(du -h "$db" | cut -f1)"
