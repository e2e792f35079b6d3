#!/usr/bin/env bash
# The watcher's CPU time per frame with a shared PostgreSQL database that is
# up, away, or coming back to a backlog of 100,000 events to drain. In each
# phase a fresh `quillan watch --db postgresql://...` captures a flood of
# mixed traffic in which DEVICES maker devices each send one frame (so each
# is a new event), and the table gives the median over TRIALS runs of the
# watcher's CPU time per frame sent, of all its threads and of all but the
# forwarder (the thread "quillan-forward" that sends the spool on):
#
#   up        the server answers throughout
#   away      the server is stopped: everything stays in the spool
#   draining  the server is up and the spool starts with BACKLOG undelivered
#             events, which the forwarder sends while the flood runs
#
# With TRIALS runs of each phase, taken in turns.
# The server is a throw-away one (bench/pg_delivery serve, the tests'
# fixture); namespaces qpw<pid>s and qpw<pid>c are made and removed here.
#
#   bench/watch-postgres-cpu.sh            (as root)
# Settings (environment): QUILLAN_BUILD (default build/native), RATE frames/s
# (default 50000), SECONDS_EACH (default 8), TRIALS (default 3), DEVICES
# (default 2000), BACKLOG (default 100000).
set -Eeuo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLAN_BUILD:-$root/build/native}
quillan=$build/cli/quillan
flood=$build/bench/flood
delivery=$build/bench/pg_delivery
rate=${RATE:-50000}
seconds=${SECONDS_EACH:-8}
trials=${TRIALS:-3}
devices=${DEVICES:-2000}
backlog=${BACKLOG:-100000}
[ "$(id -u)" -eq 0 ] || { echo "$0: needs root for network namespaces" >&2; exit 1; }

p=qpw$$
src=${p}s cap=${p}c tx=${p}t rx=${p}r
work=$(mktemp -d /tmp/quillan-pgcpu-XXXXXX)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && { exec 3>&-; wait "$server_pid" 2>/dev/null || true; }
  ip netns del "$src" 2>/dev/null || true
  ip netns del "$cap" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

. "$root/bench/live_bench_lib.sh"

make_pair_namespaces
sleep 1

# The server: commands on fd 3, answers on fd 4.
mkfifo "$work/in" "$work/out"
"$delivery" serve <"$work/in" >"$work/out" &
server_pid=$!
exec 3>"$work/in" 4<"$work/out"
read -r uri passfile <&4
export PGPASSFILE=$passfile
server() { echo "$1" >&3; read -r _ <&4; }

# CPU ns of a process: all threads, and all but the forwarder.
cpu_split_ns() {
  local all=0 capture=0 task ns
  for task in /proc/"$1"/task/*; do
    ns=$(awk '{print $1}' "$task/schedstat" 2>/dev/null) || continue
    all=$((all + ns))
    [ "$(cat "$task/comm" 2>/dev/null)" = quillan-forward ] || capture=$((capture + ns))
  done
  echo "$all $capture"
}

# run PHASE TRIAL: one watcher under one flood; prints ns of CPU per frame.
run() {
  local phase=$1 trial=$2 sensor="$1-$2" spool="$work/spool-$1-$2.db"
  [ "$phase" = draining ] && "$delivery" fill "$spool" "$sensor" "$backlog"
  # Started directly (ip netns exec becomes the program), so that $! is the
  # watcher itself, for its CPU time and the INT that ends it.
  ip netns exec "$cap" "$quillan" watch -i "$rx" --db "$uri" --sensor "$sensor" \
    --spool "$spool" >"$work/out-$sensor" 2>"$work/err-$sensor" &
  local pid=$!
  for _ in $(seq 100); do grep -q "Ctrl-C stops" "$work/err-$sensor" && break; sleep 0.1; done
  local frames=$((rate * seconds)) all0 cap0 all1 cap1
  read -r all0 cap0 < <(cpu_split_ns "$pid")
  in_src "$flood" "$tx" "$frames" "$rate" "$seconds" "$devices" >/dev/null
  read -r all1 cap1 < <(cpu_split_ns "$pid")
  kill -INT "$pid"
  wait "$pid" || true
  awk -v a="$((all1 - all0))" -v c="$((cap1 - cap0))" -v f="$frames" \
    'BEGIN {printf "%.0f %.0f\n", a / f, c / f}'
}

echo "watcher CPU ns per frame, median of $trials ($rate frames/s, $seconds s, $devices new devices)"
printf '%-9s %14s %20s   %s\n' phase "all threads" "without forwarder" "runs (all/without)"
# Trials outermost, so that the load of a shared machine falls on every
# phase alike.
declare -A all capture runs
for trial in $(seq "$trials"); do
  for phase in up away draining; do
    [ "$phase" = away ] && server stop
    [ "$phase" = draining ] && server start
    read -r a c < <(run "$phase" "$trial")
    all[$phase]+="$a " capture[$phase]+="$c " runs[$phase]+="$a/$c "
  done
done
for phase in up away draining; do
  printf '%-9s %14s %20s   %s\n' "$phase" "$(echo "${all[$phase]}" | median)" \
    "$(echo "${capture[$phase]}" | median)" "${runs[$phase]}"
done
if [ "$phase" = draining ]; then
  left=$(psql -X -A -t -d "$uri" -c "SELECT count(*) FROM quillan_events WHERE sensor LIKE 'draining-%'")
  echo "draining runs: $left events in PostgreSQL ($trials x $backlog backlog + the flood's new devices)"
fi
