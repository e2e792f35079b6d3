#!/usr/bin/env bash
# quillan serve under load: an inventory of DEVICES devices and EVENTS events
# (SQLite, written by make_fleet), then wrk with 50 connections for SECONDS on
# the devices page filtered and searched, on /api/v1/devices and on
# /metrics, then on 4,096 different views at once, and an event's way from
# its commit to the live stream of an open events page. Prints each URL's p99, requests/s and errors, and the server's
# peak memory. A benchmark: it prints figures and judges nothing.
#   serve-pages.sh [DEVICES [EVENTS [SECONDS]]]     (defaults 100000 500000 10)
# QUILLAN_FLEET=FILE reuses an inventory made before (make_fleet FILE ...)
# instead of writing a new one; a file of an older schema is brought up to
# date in place first, unless QUILLAN_FLEET_AS_IS=1 (the file read as it is,
# its planner statistics too: a writer's open would refresh them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLAN_BUILD:-$root/build/native}
devices=${1:-100000} events=${2:-500000} seconds=${3:-10}
work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

echo "machine: $(nproc) cores, $(awk '/MemTotal/ {print int($2/1024)}' /proc/meminfo) MiB; load $(cut -d' ' -f1-3 /proc/loadavg)"
db=${QUILLAN_FLEET:-$work/inventory.db}
start=$(date +%s.%N)
if [[ "${QUILLAN_FLEET:-}" == postgresql:* ]]; then
  echo "inventory in PostgreSQL (serve-pages-postgres.sh)"
elif [ -n "${QUILLAN_FLEET:-}" ]; then
  [ "${QUILLAN_FLEET_AS_IS:-}" = 1 ] || "$build/bench/make_fleet" "$db" 0 0
  echo "inventory $db (devices and events as made) opened in $(echo "$(date +%s.%N) - $start" | bc) s"
else
  "$build/bench/make_fleet" "$db" "$devices" "$events"
  echo "inventory of $devices devices and $events events written in $(echo "$(date +%s.%N) - $start" | bc) s"
fi

"$build/cli/quillan" serve --db "$db" --listen 127.0.0.1:0 2>"$work/serve.err" &
server=$!
for _ in $(seq 50); do grep -q serving "$work/serve.err" && break; sleep 0.1; done
url=$(sed -n 's/.* on \(http:[^ ]*\)$/\1/p' "$work/serve.err")
[ -n "$url" ] || { cat "$work/serve.err"; exit 1; }

# One row: SAMPLE asked alone ("single", nothing shared yet), then wrk's 50
# connections with the ARGUMENTS that follow (the URL, or a script and it).
row() {
  local label=$1 sample=$2 single out p99 rate errors
  shift 2
  single=$(curl -s -o /dev/null -w '%{time_total}' "$url$sample")
  out=$(wrk -t2 -c50 -d"${seconds}s" --latency --timeout 30s "$@" 2>&1)
  p99=$(echo "$out" | awk '$1 == "99%" {print $2}')
  rate=$(echo "$out" | awk '/Requests\/sec/ {print $2}')
  errors=$(echo "$out" | awk '/Non-2xx|Socket errors/ {sub(/^ +/, ""); printf "%s; ", $0}')
  # Requests wrk left queued are still being answered: let them drain.
  until curl -s -o /dev/null -m 0.5 "$url/assets/icon.svg"; do sleep 0.5; done
  printf '%-56s %10.1f %10s %10s %8s\n' "$label" "$(echo "$single * 1000" | bc)" "$p99" "$rate" "${errors:-0}"
}

printf '%-56s %10s %10s %10s %8s\n' path single-ms p99-ms req/s errors
for path in "devices?q=10.1.&state=online&sort=last_seen&dir=desc" "devices?q=02:5C:B1:0F&sensor=north" \
            "devices?ip=10.2.0.0/16&mac=02:5C:B1&state=online" "api/v1/devices?model=RG73" \
            "api/v1/devices?q=RG1&sort=first_seen&dir=desc" "metrics" ""; do
  row "/$path" "$path" "$url$path"
done
# Every request another view (4,096 of them): nothing shared between callers,
# each answer asked of the database and rendered.
cat > "$work/views.lua" <<'LUA'
math.randomseed(os.time())
local forms = {
  "/devices?q=02:5C:B1:%02X:%02X&state=online&sort=last_seen&dir=desc",
  "/api/v1/devices?ip=10.%d.%d.0/24&sort=first_seen",
}
local form = forms[tonumber(os.getenv("VIEW_FORM"))]
request = function()
  return wrk.format("GET", string.format(form, math.random(0, 15), math.random(0, 255)))
end
LUA
for form in 1 2; do
  sample=$(awk -v n=$((form + 2)) 'NR == n' "$work/views.lua" | sed 's/^ *"\/\(.*\)",$/\1/; s/%02X/0A/g; s/%d/7/g')
  export VIEW_FORM=$form
  row "/$sample (4,096 views)" "$sample" -s "$work/views.lua" "$url"
done
# An event's commit to its arrival in the live stream an open events page
# reads: quiet, then while wrk asks for the devices page as above.
echo "quiet:          $("$build/bench/serve_event_latency" "$db" "$url" 50)"
wrk -t2 -c50 -d12s "${url}devices?q=10.1.&state=online&sort=last_seen&dir=desc" >/dev/null 2>&1 &
load=$!
sleep 1
echo "under wrk load: $("$build/bench/serve_event_latency" "$db" "$url" 50)"
wait "$load"
echo "server peak memory: $(awk '/VmHWM/ {print $2, $3}' /proc/$server/status)"
