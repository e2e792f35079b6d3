#!/usr/bin/env bash
# What a trunk port's tags cost the watcher: `quillan watch` captures a flood
# of other makers' frames (the benchmark's mix of ordinary hosts) in which
# DEVICES maker devices each send one frame, sent untagged, behind one 802.1Q
# tag and behind two (inside 802.1ad VLAN 100). The kernel filter drops the
# other makers' frames in the kernel whatever their tags, so the watcher's
# CPU time per frame sent should not grow with them. The table gives, per
# kind of flood, the median over TRIALS runs of the watcher's CPU time per
# frame sent (all its threads) and its CPU time per run, the frames the
# kernel filter let through to it (its heartbeat's count), the devices it
# recorded and how many of them with a VLAN, and the CPU per frame against
# the untagged flood. Each run's cost is mostly its 40 new devices' commits,
# the same in every run: a run that sent fewer frames (a starved sender)
# shows more per frame.
# Namespaces qtf<pid>s and qtf<pid>c are made and removed here.
#
#   bench/watch-trunk-flood.sh            (as root)
# Settings (environment): QUILLAN_BUILD (default build/native), RATE frames/s
# (default 100000), SECONDS_EACH (default 5), TRIALS (default 3), DEVICES
# (default 40).
set -Eeuo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLAN_BUILD:-$root/build/native}
quillan=$build/cli/quillan
flood=$build/bench/flood
rate=${RATE:-100000}
seconds=${SECONDS_EACH:-5}
trials=${TRIALS:-3}
devices=${DEVICES:-40}
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root for network namespaces" >&2; exit 1; }

p=qtf$$
src=${p}s cap=${p}c tx=${p}t rx=${p}r
work=$(mktemp -d /tmp/quillan-trunk-XXXXXX)
cleanup() {
  ip netns del "$src" 2>/dev/null || true
  ip netns del "$cap" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

. "$root/bench/live_bench_lib.sh"

make_pair_namespaces
sleep 1

# run TAGS TRIAL: one watcher under one flood; prints "ns-per-frame
# devices devices-with-a-vlan frames-sent cpu-ms frames-passed".
run() {
  local tags=$1 trial=$2 db="$work/inventory-$1-$2.db"
  ip netns exec "$cap" "$quillan" watch -i "$rx" --db "$db" --sensor "t$tags" \
    >"$work/out-$tags-$trial" 2>"$work/err-$tags-$trial" &
  local pid=$!
  for _ in $(seq 100); do grep -q "Ctrl-C stops" "$work/err-$tags-$trial" && break; sleep 0.1; done
  local frames=$((rate * seconds)) cpu0 cpu1 sent
  cpu0=$(cpu_ns "$pid")
  sent=$(FLOOD_VLAN_TAGS=$tags in_src "$flood" "$tx" "$frames" "$rate" "$seconds" "$devices" |
         awk '/^sent/ {print $2}')
  sleep 0.5
  cpu1=$(cpu_ns "$pid")
  kill -INT "$pid"
  wait "$pid" || true
  local found tagged passed
  found=$("$quillan" inventory --db "$db" | wc -l)
  tagged=$("$quillan" inventory --db "$db" --csv | awk -F, 'NR > 1 && $NF != "" {n++} END {print n + 0}')
  passed=$("$quillan" sensors --db "$db" --csv | awk -F, 'NR == 1 {for (i = 1; i <= NF; i++) if ($i == "frames") c = i} NR == 2 {print $c}')
  awk -v c="$((cpu1 - cpu0))" -v f="$sent" -v d="$found" -v t="$tagged" -v p="$passed" \
    'BEGIN {printf "%.1f %d %d %d %.1f %d\n", c / f, d, t, f, c / 1e6, p}'
}

echo "watcher CPU ns per frame sent, median of $trials ($rate frames/s asked, $seconds s, $devices devices)"
printf '%-10s %9s %8s %8s %8s %10s %11s   %s\n' flood "ns/frame" "ms/run" "passed" \
  "devices" "with vlan" "x untagged" "runs (ns/frame ms sent passed)"
declare -A cpu ms passed found withVlan runs
names=(untagged "one tag" "two tags")
# Trials outermost, so that the load of a shared machine falls on each kind alike.
for trial in $(seq "$trials"); do
  for tags in 0 1 2; do
    read -r ns d t s m k < <(run "$tags" "$trial")
    cpu[$tags]+="$ns " ms[$tags]+="$m " passed[$tags]+="$k " found[$tags]+="$d "
    withVlan[$tags]+="$t " runs[$tags]+="$ns/$m/$s/$k "
  done
done
base=$(echo "${cpu[0]}" | median)
for tags in 0 1 2; do
  m=$(echo "${cpu[$tags]}" | median)
  printf '%-10s %9s %8s %8s %8s %10s %11s   %s\n' "${names[$tags]}" "$m" \
    "$(echo "${ms[$tags]}" | median)" "$(echo "${passed[$tags]}" | median)" \
    "$(echo "${found[$tags]}" | median)" "$(echo "${withVlan[$tags]}" | median)" \
    "$(awk -v a="$m" -v b="$base" 'BEGIN {printf "%.2f", (b > 0) ? a / b : 0}')" "${runs[$tags]}"
done
