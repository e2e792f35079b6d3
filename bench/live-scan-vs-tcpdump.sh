#!/usr/bin/env bash
# Live capture under a flood: at each sending rate, `tcpdump -w /dev/null` on
# the busy veth end, then `quillan scan` with that end and a second, idle one
# open, and the frames each received and dropped as pcap_stats reports them.
# The flood is the benchmark's frame mix, sent with pcap_inject from the peer
# end, bounded in frames and time. Everything happens in two network
# namespaces this script makes (prefix qbn-, or $PREFIX-) and removes on exit.
#
#   bench/live-scan-vs-tcpdump.sh            (as root)
# Settings (environment):
#   QUILLAN_BUILD  build directory with bench/ and cli/ (default: build/native)
#   QUILLAN        the front end (default: $QUILLAN_BUILD/cli/quillan)
#   RATES          frames/s to try, 0 = as fast as the sender goes
#                  (default "50000 100000 200000 400000 0")
#   SECONDS_EACH   flood length per run (default 5)
#   TRIALS         runs of each program at each rate (default 3); the table
#                  shows the median drops and CPU time
#   PREFIX         name prefix of the namespaces and interfaces (default qbn),
#                  for runs beside other work that makes its own
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLAN_BUILD:-$root/build/native}
quillan=${QUILLAN:-$build/cli/quillan}
flood=$build/bench/flood
rates=${RATES:-50000 100000 200000 400000 0}
seconds=${SECONDS_EACH:-5}
trials=${TRIALS:-3}

[ "$(id -u)" -eq 0 ] || { echo "$0: needs root for network namespaces" >&2; exit 1; }
command -v tcpdump >/dev/null || { echo "$0: tcpdump is missing (scripts/install-deps.sh)" >&2; exit 1; }
for program in "$quillan" "$flood"; do
  [ -x "$program" ] || { echo "$0: $program is not built (set QUILLAN_BUILD)" >&2; exit 1; }
done

summary=""
tag=$$
prefix=${PREFIX:-qbn}
src=$prefix-src-$tag
cap=$prefix-cap-$tag
busy_tx=$prefix-tx$tag
busy_rx=$prefix-rx$tag
idle_a=$prefix-ia$tag
idle_b=$prefix-ib$tag
work=$(mktemp -d "/tmp/$prefix-live.XXXXXX")
pids=()

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  ip netns del "$src" 2>/dev/null || true
  ip netns del "$cap" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
trap 'echo "$0: failed at line $LINENO" >&2' ERR

in_src() { ip netns exec "$src" "$@"; }
in_cap() { ip netns exec "$cap" "$@"; }

ip netns add "$src"
ip netns add "$cap"
ip link add "$busy_tx" type veth peer name "$busy_rx"
ip link add "$idle_a" type veth peer name "$idle_b"
ip link set "$busy_tx" netns "$src"
ip link set "$idle_b" netns "$src"
ip link set "$busy_rx" netns "$cap"
ip link set "$idle_a" netns "$cap"
# No IPv6 on any end: no router solicitations or address probes, so the idle
# adapter stays idle and the busy one carries the flood alone.
for ns in "$src" "$cap"; do
  ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
done
in_src ip link set "$busy_tx" up
in_src ip link set "$idle_b" up
in_cap ip link set "$busy_rx" up
in_cap ip link set "$idle_a" up
in_cap ip link set lo up

# Waits until `file` holds a line matching `pattern`, at most 10 s.
wait_for_line() {
  local file=$1 pattern=$2
  for _ in $(seq 100); do
    grep -q "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "$0: no '$pattern' in $file:" >&2
  cat "$file" >&2
  return 1
}

# CPU time (user and system, all threads) that a process has used, in ms.
cpu_ms() {
  local ticks
  ticks=$(sed -E 's/.*\) //' "/proc/$1/stat" | awk '{print $12 + $13}')
  echo $(( ticks * 1000 / $(getconf CLK_TCK) ))
}

# Each run sets its results in globals, so that the processes it starts stay
# in this shell's list for the clean-up.
run_flood() {  # rate -> sent, sent_rate
  local rate=$1 count
  count=$(( rate > 0 ? rate * seconds : 50000000 ))
  in_src "$flood" "$busy_tx" "$count" "$rate" "$seconds" > "$work/flood.out"
  read -r sent sent_rate < <(sed -nE 's/^sent ([0-9]+) frames in [0-9.]+ s \(([0-9]+) frames\/s\).*/\1 \2/p' "$work/flood.out")
}

# Once the capturing process `pid` says `ready` in `file`: the flood, a second
# for the last frames, and the CPU time it took -> sent, sent_rate, cpu.
flood_while_capturing() {  # pid file ready rate
  pids+=("$1")
  wait_for_line "$2" "$3"
  run_flood "$4"
  sleep 1
  cpu=$(cpu_ms "$1")
}

run_tcpdump() {  # rate -> t_sent, t_rate, t_recv, t_drop, t_cpu
  # Started directly (ip netns exec becomes tcpdump), so that the TERM below
  # reaches it: a background job of a script ignores INT.
  ip netns exec "$cap" tcpdump -i "$busy_rx" -w /dev/null 2> "$work/tcpdump.err" &
  local pid=$!
  flood_while_capturing "$pid" "$work/tcpdump.err" "listening on" "$1"
  t_sent=$sent t_rate=$sent_rate t_cpu=$cpu
  kill -TERM "$pid"
  wait "$pid" || true
  t_recv=$(sed -nE 's/^([0-9]+) packets? received by filter/\1/p' "$work/tcpdump.err")
  t_drop=$(sed -nE 's/^([0-9]+) packets? dropped by kernel/\1/p' "$work/tcpdump.err")
}

run_quillan() {  # rate -> q_sent, q_rate, q_recv, q_drop, q_devices, q_idle, q_cpu
  ip netns exec "$cap" "$quillan" scan -i "$busy_rx" -i "$idle_a" --seconds $((seconds + 3)) \
    > "$work/quillan.out" 2> "$work/quillan.err" &
  local pid=$!
  flood_while_capturing "$pid" "$work/quillan.err" "scanning on" "$1"
  q_sent=$sent q_rate=$sent_rate q_cpu=$cpu
  wait "$pid"
  local line dropped ifdropped
  line=$(grep -E "^quillan: $busy_rx: " "$work/quillan.err")
  q_recv=$(sed -nE 's/.*: ([0-9]+) received, .*/\1/p' <<<"$line")
  dropped=$(sed -nE 's/.* ([0-9]+) dropped, [0-9]+ dropped by the interface/\1/p' <<<"$line")
  ifdropped=$(sed -nE 's/.* ([0-9]+) dropped by the interface/\1/p' <<<"$line")
  q_drop=$(( ${dropped:-0} + ${ifdropped:-0} ))
  q_devices=$(wc -l < "$work/quillan.out")
  q_idle=$(sed -nE "s/^quillan: $idle_a: ([0-9]+) received, .*/\\1/p" "$work/quillan.err")
}

median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

echo "flood: $seconds s per run on $busy_tx -> $busy_rx; idle adapter $idle_a; $trials runs each"
echo "per run: frames sent per second, received, dropped (pcap_stats), CPU ms of the capturing process"
for rate in $rates; do
  label=$rate
  [ "$rate" -eq 0 ] && label=max
  t_drops="" q_drops="" t_cpus="" q_cpus=""
  for _ in $(seq "$trials"); do
    run_tcpdump "$rate"
    run_quillan "$rate"
    printf '%-7s tcpdump: %7s/s %8s recv %7s drop %5s ms | quillan: %7s/s %8s recv %7s drop %5s ms, %s devices, idle adapter %s frames\n' \
      "$label" "$t_rate" "$t_recv" "$t_drop" "$t_cpu" "$q_rate" "$q_recv" "$q_drop" "$q_cpu" "$q_devices" "$q_idle"
    t_drops+=" $t_drop" q_drops+=" $q_drop" t_cpus+=" $t_cpu" q_cpus+=" $q_cpu"
  done
  summary+=$(printf '%-7s | tcpdump: median drops %7s, CPU %5s ms | quillan: median drops %7s, CPU %5s ms' \
    "$label" "$(median <<<"$t_drops")" "$(median <<<"$t_cpus")" "$(median <<<"$q_drops")" "$(median <<<"$q_cpus")")$'\n'
done
echo
echo "devices in the flood: $(sed -n 's/ devices in the frames//p' "$work/flood.out")"
printf '%s' "$summary"
