#!/usr/bin/env bash
# The Windows program under a flood, with the Linux front end beside it.
#
# Live: in two network namespaces that the script makes (prefix qwf-, or
# $PREFIX-), the x86_64 Quillan.exe runs under 64-bit Wine, its Wine session
# started inside the capturing namespace, on one end of a veth pair, with the
# namespace's loopback as its idle second adapter. From the other end the
# flood sends ROUNDS rounds of FRAMES ordinary frames (TCP, UDP, ARP and the
# rest of the benchmark's mix) in which each of DEVICES maker devices sends
# one frame per round (half an ARP announcement, half a UDP frame), at the
# sender's top speed and at about half of it. Per run: the devices in the
# window's list (read from the list control by the probe, another process),
# the ARP entries in Quillan.log against the ARP frames sent, the frames per
# second sent, and the program's CPU time per frame sent. The front end,
# `quillan scan -i IF -i lo --log FILE`, runs on the same flood. Medians of
# RUNS runs.
#
# Alone: the program with the test capture library in the Wine prefix, which
# serves a capture of CAPTURE_FRAMES frames of the mix as fast as the program
# reads; frames per second from the first entry in the log until the library
# has handed out the last frame ("read") and until the log holds every ARP
# frame of the capture ("logged"), and the program's CPU time per frame
# read. A log that keeps its last entries until the close shows "-".
#
#   bench/window-under-flood.sh            (as root, with an X display)
# Settings (environment):
#   QUILLAN_BUILD      native build with cli/ and bench/ (default build/native)
#   QUILLAN_WIN_BUILD  mingw-x86_64 build with the window and the Wine tests'
#                      probe and capture library (default build/mingw-x86_64)
#   QUILLAN_EXE        the program to measure (default: that build's)
#   QUILLAN            the front end (default: $QUILLAN_BUILD/cli/quillan)
#   QUILLAN_WINEPREFIX the Wine prefix (default /tmp/quillan-wine)
#   RUNS (3), ROUNDS (3), FRAMES (60000), DEVICES (40), CAPTURE_FRAMES (1000000)
#   HALF_RATE          frames/s of the slower flood (default: half the median
#                      top speed of the window's runs)
#   PARTS              "live alone" (default both)
#   PREFIX             name prefix of namespaces and interfaces (default qwf)
set -Eeuo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLAN_BUILD:-$root/build/native}
win_build=${QUILLAN_WIN_BUILD:-$root/build/mingw-x86_64}
exe=${QUILLAN_EXE:-$win_build/window/Quillan.exe}
probe_exe=$win_build/tests/wine/quillan_probe.exe
test_library=$win_build/tests/wine/capture_library/bin
quillan=${QUILLAN:-$build/cli/quillan}
flood=$build/bench/flood
make_capture=$build/bench/make_capture
wine_run=$root/tests/wine/wine-run
runs=${RUNS:-3}
rounds=${ROUNDS:-3}
frames=${FRAMES:-60000}
devices=${DEVICES:-40}
capture_frames=${CAPTURE_FRAMES:-1000000}
parts=${PARTS:-live alone}
export WINEPREFIX=${QUILLAN_WINEPREFIX:-/tmp/quillan-wine} WINEDEBUG=-all

[ "$(id -u)" -eq 0 ] || { echo "$0: needs root for network namespaces" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "$0: needs an X display (DISPLAY)" >&2; exit 1; }
for f in "$exe" "$probe_exe" "$test_library/wpcap.dll" "$quillan" "$flood" "$make_capture"; do
  [ -e "$f" ] || { echo "$0: $f is not built" >&2; exit 1; }
done

tag=$$
prefix=${PREFIX:-qwf}
src=$prefix-src-$tag
cap=$prefix-cap-$tag
tx=$prefix-tx$tag
rx=$prefix-rx$tag
work=$(mktemp -d "/tmp/$prefix.XXXXXX")
pids=()
placed=()  # files put into the prefix, removed at the end
system_dir=$WINEPREFIX/drive_c/windows/system32

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  # The Wine session lives in our namespace: end it before the namespace goes.
  wineserver -k 2>/dev/null || true
  for f in "${placed[@]}"; do rm -f "$f"; [ -e "$f.qwf-saved" ] && mv "$f.qwf-saved" "$f"; done
  ip netns del "$src" 2>/dev/null || true
  ip netns del "$cap" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
trap 'echo "$0: failed at line $LINENO" >&2' ERR

. "$root/bench/live_bench_lib.sh"
probe() { timeout 60 ip netns exec "$cap" "$wine_run" "$probe_exe" "$@" 2>/dev/null | tr -d '\r'; }

make_pair_namespaces
in_cap ip link set lo up
[ -d "$WINEPREFIX/drive_c/windows" ] || "$wine_run" cmd /c exit >/dev/null 2>&1 || true

now_ms() { date +%s%3N; }

# The program under Wine in the capturing namespace, in directory `dir`, with
# more environment; a Wine session of its own. Sets program_pid (the Windows
# process) and launcher_pid.
start_window() {  # dir, environment...
  local dir=$1; shift
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  (cd "$dir" && exec env "$@" ip netns exec "$cap" "$wine_run" "$exe" > "$dir/program.out" 2>&1) &
  launcher_pid=$!; pids+=("$launcher_pid")
  probe wait "Quillan v1.0.7" 120 visible > /dev/null || { echo "$0: the window did not open" >&2; return 1; }
  program_pid=""
  local pid
  for pid in $(ip netns pids "$cap"); do
    if tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null | grep -qi 'quillan\.exe'; then program_pid=$pid; fi
  done
  [ -n "$program_pid" ] || { echo "$0: no Quillan.exe process" >&2; return 1; }
}

stop_window() {
  probe close > /dev/null || true
  wait "$launcher_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
}

run_flood() {  # rate -> sent, sent_rate, arp_sent
  in_src "$flood" "$tx" "$frames" "$1" 3600 "$devices" "$rounds" > "$work/flood.out"
  read -r sent sent_rate < <(sed -nE 's/^sent ([0-9]+) frames in [0-9.]+ s \(([0-9]+) frames\/s\).*/\1 \2/p' "$work/flood.out")
  arp_sent=$(sed -nE 's/^([0-9]+) ARP frames$/\1/p' "$work/flood.out")
}

maker_rows() { grep -ciE '^02:5C:B1' "$1" || true; }

# One run of one program at one rate -> found, logged, sent, sent_rate, arp_sent, ns
run_window() {  # rate
  local dir=$work/window; rm -rf "$dir"; mkdir -p "$dir"
  start_window "$dir"
  [ "$(probe status)" = "Cap..." ] || { echo "$0: the window is not scanning" >&2; return 1; }
  local before; before=$(cpu_ns "$program_pid")
  run_flood "$1"
  sleep 1
  ns=$(( ($(cpu_ns "$program_pid") - before) / (sent > 0 ? sent : 1) ))
  probe rows > "$dir/rows"
  found=$(maker_rows "$dir/rows")
  stop_window
  logged=$(grep -c 'Protocol:ARP' "$dir/Quillan.log" || true)
}

run_front_end() {  # rate
  local log=$work/front-end.log; rm -f "$log"
  # Started directly (ip netns exec becomes the program): its pid is $!.
  ip netns exec "$cap" "$quillan" scan -i "$rx" -i lo --log "$log" > "$work/front-end.out" 2> "$work/front-end.err" &
  local pid=$!; pids+=("$pid")
  for _ in $(seq 100); do grep -q "scanning on" "$work/front-end.err" && break; sleep 0.1; done
  local before; before=$(cpu_ns "$pid")
  run_flood "$1"
  sleep 1
  ns=$(( ($(cpu_ns "$pid") - before) / (sent > 0 ? sent : 1) ))
  kill -TERM "$pid"; wait "$pid" || true
  found=$(maker_rows "$work/front-end.out")
  logged=$(grep -c 'Protocol:ARP' "$log" || true)
}

declare -A found_of logged_of ns_of rate_of arp_of
machine="$(nproc) cores, $(sed -nE 's/^model name\s*: //p' /proc/cpuinfo | head -1)"
echo "window-under-flood: $(date -u '+%Y-%m-%d %H:%M UTC'), $machine, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "program: $exe"

measure_rate() {  # label rate
  local label=$1 rate=$2 run p
  for run in $(seq "$runs"); do
    for p in window front_end; do
      "run_$p" "$rate"
      printf '%-4s %-9s run %d: %7s frames/s sent, %2s of %s devices, %6s of %6s ARP entries, %5d ns CPU/frame\n' \
        "$label" "$p" "$run" "$sent_rate" "$found" "$devices" "$logged" "$arp_sent" "$ns"
      found_of[$label.$p]+=" $found" logged_of[$label.$p]+=" $logged" ns_of[$label.$p]+=" $ns"
      rate_of[$label.$p]+=" $sent_rate" arp_of[$label]=$arp_sent
    done
  done
}

if [[ " $parts " == *" live "* ]]; then
  measure_rate top 0
  half=${HALF_RATE:-$(( $(median <<<"${rate_of[top.window]}") / 2 ))}
  measure_rate half "$half"
  echo
  echo "| flood | program | frames/s sent | devices of $devices | ARP entries of ${arp_of[top]} sent | CPU ns/frame |"
  echo "|---|---|---|---|---|---|"
  for label in top half; do
    for p in window front_end; do
      printf '| %s | %s | %s | %s | %s | %s |\n' "$label" "$p" \
        "$(median <<<"${rate_of[$label.$p]}")" "$(median <<<"${found_of[$label.$p]}")" \
        "$(median <<<"${logged_of[$label.$p]}")" "$(median <<<"${ns_of[$label.$p]}")"
    done
  done
  echo "(medians of $runs runs; min-max of the window's ARP entries: top $(tr ' ' '\n' <<<"${logged_of[top.window]}" | grep . | sort -n | sed -n '1p;$p' | paste -sd-), half $(tr ' ' '\n' <<<"${logged_of[half.window]}" | grep . | sort -n | sed -n '1p;$p' | paste -sd-))"
fi

if [[ " $parts " == *" alone "* ]]; then
  capture=$work/capture.pcap
  "$make_capture" "$capture" "$capture_frames" "$devices" > /dev/null
  arp_in_capture=$(tcpdump -r "$capture" -n arp 2>/dev/null | wc -l)
  for f in wpcap.dll Packet.dll; do
    [ -e "$system_dir/$f" ] && mv "$system_dir/$f" "$system_dir/$f.qwf-saved"
    cp "$test_library/$f" "$system_dir/$f"; placed+=("$system_dir/$f")
  done
  read_rates=() logged_rates=() alone_ns_all=()
  for run in $(seq "$runs"); do
    dir=$work/alone; rm -rf "$dir"; mkdir -p "$dir"
    record=$dir/record.txt
    start_window "$dir" WINEDLLOVERRIDES="wpcap,packet=n,b" \
      QUILLAN_TEST_LIBRARY_RECORD="Z:${record//\//\\}" QUILLAN_TEST_FRAMES="Z:${capture//\//\\}"
    first="" served="" done_at=""
    deadline=$(( $(now_ms) + 600000 ))
    while [ "$(now_ms)" -lt "$deadline" ]; do
      t=$(now_ms)
      if [ -z "$first" ] && grep -q 'Protocol:ARP' "$dir/Quillan.log" 2>/dev/null; then
        first=$t cpu_first=$(cpu_ns "$program_pid")
      fi
      if [ -z "$served" ] && grep -q '^served all' "$record" 2>/dev/null; then
        served=$t cpu_served=$(cpu_ns "$program_pid")
      fi
      if [ -n "$served" ] && [ "$(grep -c 'Protocol:ARP' "$dir/Quillan.log")" -ge "$arp_in_capture" ]; then
        done_at=$t; break
      fi
      # A log that holds its last entries until the close never completes.
      [ -n "$served" ] && [ $(( t - served )) -gt 3000 ] && break
      sleep 0.02
    done
    stop_window
    read_rate=$(( capture_frames * 1000 / (served - first > 0 ? served - first : 1) ))
    alone_ns=$(( (cpu_served - cpu_first) / capture_frames ))
    logged_rate=-
    [ -n "$done_at" ] && logged_rate=$(( capture_frames * 1000 / (done_at - first > 0 ? done_at - first : 1) ))
    echo "alone run $run: $read_rate frames/s read, $logged_rate frames/s logged, $alone_ns ns CPU/frame ($(grep -c 'Protocol:ARP' "$dir/Quillan.log") of $arp_in_capture ARP entries after the close)"
    read_rates+=("$read_rate") logged_rates+=("$logged_rate") alone_ns_all+=("$alone_ns")
  done
  echo
  echo "| $capture_frames frames from the test capture library | frames/s read | frames/s until the log holds them | CPU ns/frame |"
  echo "|---|---|---|---|"
  echo "| median of $runs | $(median <<<"${read_rates[*]}") | $(median <<<"${logged_rates[*]//-/}") | $(median <<<"${alone_ns_all[*]}") |"
fi
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
