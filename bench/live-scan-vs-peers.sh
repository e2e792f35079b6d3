#!/usr/bin/env bash
# Live capture under a flood, quillan beside the programs people use instead.
# At each sending rate the same flood of mixed traffic goes from one veth end
# to the other, and in it each of DEVICES maker devices sends one frame (half
# an ARP announcement, half an IPv4 frame). One after the other, each program
# captures on the busy end (quillan also holds a second, idle adapter open):
#
#   quillan            quillan scan              (kernel filter, no log)
#   quillan-every      quillan scan --every-frame
#   quillan-watch      quillan watch             (kernel filter, an inventory file)
#   tcpdump            tcpdump -w /dev/null      (no filter)
#   tcpdump-filter     tcpdump -w FILE 'the filter quillan installs'
#   netdiscover        netdiscover -p            (passive; ARP only)
#   arpwatch           arpwatch                  (ARP only)
#
# and the table gives, per rate and program, the median over TRIALS runs of:
# devices found of DEVICES, frames dropped, and the capturing process's CPU
# time per frame sent (on the wire). Everything happens in two network
# namespaces this script makes (prefix qbn-, or $PREFIX-) and removes on exit.
#
#   bench/live-scan-vs-peers.sh            (as root)
# Settings (environment):
#   QUILLAN_BUILD  build directory with bench/ and cli/ (default: build/native)
#   QUILLAN        the front end (default: $QUILLAN_BUILD/cli/quillan)
#   QUILLAN_ARGS   more arguments for both quillan runs (e.g. "--buffer 2")
#   RATES          frames/s to try, 0 = as fast as the sender goes
#                  (default "100000 200000 400000 0")
#   SECONDS_EACH   flood length per run (default 5)
#   TRIALS         runs of each program at each rate (default 3)
#   DEVICES        maker devices in the flood (default 40)
#   PROGRAMS       which of the seven to run (default all, in the order above)
#   PREFIX         name prefix of the namespaces and interfaces (default qbn)
#
# netdiscover and arpwatch are installed with apt-get when missing.
set -Eeuo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLAN_BUILD:-$root/build/native}
quillan=${QUILLAN:-$build/cli/quillan}
read -r -a quillan_args <<<"${QUILLAN_ARGS:-}"
flood=$build/bench/flood
device_filter=$build/bench/device_filter
rates=${RATES:-100000 200000 400000 0}
seconds=${SECONDS_EACH:-5}
trials=${TRIALS:-3}
devices=${DEVICES:-40}
programs=${PROGRAMS:-quillan quillan-every quillan-watch tcpdump tcpdump-filter netdiscover arpwatch}

[ "$(id -u)" -eq 0 ] || { echo "$0: needs root for network namespaces" >&2; exit 1; }
for program in "$quillan" "$flood" "$device_filter"; do
  [ -x "$program" ] || { echo "$0: $program is not built (set QUILLAN_BUILD)" >&2; exit 1; }
done
missing=()
for tool in tcpdump netdiscover arpwatch; do
  PATH=$PATH:/usr/sbin command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >/dev/null
fi
export PATH=$PATH:/usr/sbin
filter=$("$device_filter")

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

. "$root/bench/live_bench_lib.sh"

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

# Waits until process `pid` has a packet socket, at most 10 s, then a moment
# for its filter.
wait_for_socket() {
  for _ in $(seq 100); do
    if in_cap ss -0 -a -p -n | grep -q "pid=$1,"; then sleep 0.5; return 0; fi
    sleep 0.1
  done
  echo "$0: process $1 opened no capture socket" >&2
  return 1
}

# Frames the kernel dropped on the process's packet sockets for want of room.
socket_drops() {
  { in_cap ss -0 -a -m -p -n | grep "pid=$1," | grep -oE ',d[0-9]+\)' || true; } |
    tr -dc '0-9\n' | awk '{sum += $1} END {print sum + 0}'
}

# Distinct source MACs of the maker in `file`, however the program wrote them
# (arpwatch drops leading zeros).
maker_macs() {
  { grep -oiE '(^|[^0-9a-f:])0?2:5c:b1(:[0-9a-f]{1,2}){3}' "$1" | grep -oiE '[0-9a-f:]+$' |
    awk -F: '{printf "%02s:%02s:%02s:%02s:%02s:%02s\n", $1, $2, $3, $4, $5, $6}' |
    tr 'A-F ' 'a-f0' | sort -u | wc -l; } || true
}

# Each run sets its results in globals, so that the processes it starts stay
# in this shell's list for the clean-up.
run_flood() {  # rate -> sent, sent_rate
  local rate=$1 count
  count=$(( rate > 0 ? rate * seconds : 50000000 ))
  in_src "$flood" "$busy_tx" "$count" "$rate" "$seconds" "$devices" > "$work/flood.out"
  read -r sent sent_rate < <(sed -nE 's/^sent ([0-9]+) frames in [0-9.]+ s \(([0-9]+) frames\/s\).*/\1 \2/p' "$work/flood.out")
}

# Starts `program` capturing; sets pid and the files it writes to.
start_program() {  # program
  out=$work/$1.out err=$work/$1.err
  rm -f "$out" "$err" "$work/$1.pcap" "$work/arp.dat"
  # Started directly (ip netns exec becomes the program), so that the TERM
  # below reaches it: a background job of a script ignores INT.
  case $1 in
    quillan|quillan-every)
      local mode=()
      [ "$1" = quillan-every ] && mode=(--every-frame)
      ip netns exec "$cap" "$quillan" scan -i "$busy_rx" -i "$idle_a" "${mode[@]}" "${quillan_args[@]}" \
        > "$out" 2> "$err" &
      pid=$!; pids+=("$pid")
      wait_for_line "$err" "scanning on" ;;
    quillan-watch)
      rm -f "$work/inventory.db"*
      ip netns exec "$cap" "$quillan" watch -i "$busy_rx" -i "$idle_a" --db "$work/inventory.db" \
        "${quillan_args[@]}" > "$out" 2> "$err" &
      pid=$!; pids+=("$pid")
      wait_for_line "$err" "Ctrl-C stops" ;;
    tcpdump)
      ip netns exec "$cap" tcpdump -i "$busy_rx" -w /dev/null > "$out" 2> "$err" &
      pid=$!; pids+=("$pid")
      wait_for_line "$err" "listening on" ;;
    tcpdump-filter)
      ip netns exec "$cap" tcpdump -i "$busy_rx" -w "$work/$1.pcap" "$filter" > "$out" 2> "$err" &
      pid=$!; pids+=("$pid")
      wait_for_line "$err" "listening on" ;;
    netdiscover)
      ip netns exec "$cap" netdiscover -p -P -L -N -i "$busy_rx" > "$out" 2> "$err" &
      pid=$!; pids+=("$pid")
      wait_for_socket "$pid" ;;
    arpwatch)
      : > "$work/arp.dat"
      # -d: in the foreground, reports on standard error instead of by mail;
      # -a -N: the flood's addresses are no bogons to it.
      ip netns exec "$cap" arpwatch -d -a -N -i "$busy_rx" -f "$work/arp.dat" > "$out" 2> "$err" &
      pid=$!; pids+=("$pid")
      wait_for_socket "$pid" ;;
  esac
}

# After the TERM: devices found and frames dropped -> found, drops.
program_results() {  # program
  local busy_line idle_line
  case $1 in
    quillan|quillan-every|quillan-watch)
      found=$(maker_macs "$out")
      busy_line=$(grep -E "^quillan: $busy_rx: " "$err")
      idle_line=$(grep -E "^quillan: $idle_a: " "$err")
      drops=$(sed -nE 's/.* ([0-9]+) dropped, ([0-9]+) dropped by the interface/\1 \2/p' \
        <<<"$busy_line"$'\n'"$idle_line" | awk '{sum += $1 + $2} END {print sum + 0}') ;;
    tcpdump)
      found=-
      drops=$(sed -nE 's/^([0-9]+) packets? dropped by kernel/\1/p' "$err") ;;
    tcpdump-filter)
      tcpdump -r "$work/$1.pcap" -e -n 2>/dev/null | awk '{print $2}' > "$work/$1.macs"
      found=$(maker_macs "$work/$1.macs")
      drops=$(sed -nE 's/^([0-9]+) packets? dropped by kernel/\1/p' "$err") ;;
    netdiscover)
      found=$(maker_macs "$out") ;;
    arpwatch)
      found=$(maker_macs "$work/arp.dat") ;;
  esac
}

run_program() {  # program rate -> sent, sent_rate, found, drops, cpu
  start_program "$1"
  local before
  before=$(cpu_ns "$pid")
  run_flood "$2"
  sleep 1
  cpu=$(( $(cpu_ns "$pid") - before ))
  drops=$(socket_drops "$pid")
  kill -TERM "$pid"
  wait "$pid" || true
  program_results "$1"
}


declare -A found_of drops_of ns_of rate_of
echo "flood: $seconds s per run on $busy_tx -> $busy_rx, $devices maker devices sending one frame each;"
echo "idle adapter $idle_a; $trials runs of each program at each rate; load: $(uptime | sed 's/.*load/load/')"
echo "kernel filter: $filter"
for rate in $rates; do
  label=$rate
  [ "$rate" -eq 0 ] && label=max
  for trial in $(seq "$trials"); do
    for p in $programs; do
      run_program "$p" "$rate"
      ns=$(( cpu / (sent > 0 ? sent : 1) ))
      printf '%-7s %-15s run %d: %7s frames/s sent, %3s devices, %7s dropped, %6d ms CPU, %4d ns/frame\n' \
        "$label" "$p" "$trial" "$sent_rate" "$found" "$drops" $(( cpu / 1000000 )) "$ns"
      found_of[$label.$p]+=" $found" drops_of[$label.$p]+=" $drops"
      ns_of[$label.$p]+=" $ns" rate_of[$label]+=" $sent_rate"
    done
  done
done

echo
echo "load at the end: $(uptime | sed 's/.*load/load/')"
echo
echo "| rate asked (median sent), frames/s | program | devices of $devices | dropped | CPU ns/frame | × tcpdump -w /dev/null |"
echo "|---|---|---|---|---|---|"
for rate in $rates; do
  label=$rate
  [ "$rate" -eq 0 ] && label=max
  # What the sender reached, which falls short of the asked rate when it
  # cannot keep up.
  shown="$label ($(median <<<"${rate_of[$label]}") sent)"
  base=$(median <<<"${ns_of[$label.tcpdump]:-}")
  for p in $programs; do
    f=$(median <<<"${found_of[$label.$p]// -/ }")
    [ -z "$f" ] && f=-
    ns=$(median <<<"${ns_of[$label.$p]}")
    ratio=-
    [ -n "$base" ] && [ "$base" -gt 0 ] && ratio=$(awk -v a="$ns" -v b="$base" 'BEGIN {printf "%.2f", a / b}')
    printf '| %s | %s | %s | %s | %s | %s |\n' "$shown" "$p" "$f" \
      "$(median <<<"${drops_of[$label.$p]}")" "$ns" "$ratio"
  done
done
