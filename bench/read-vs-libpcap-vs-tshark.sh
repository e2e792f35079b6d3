#!/usr/bin/env bash
# Reading a capture file: `quillan read FILE --devices` against a bare libpcap
# loop that only reads the same file, and against tshark with a display filter
# for the maker's OUI. Generates the file (FRAMES frames of the benchmark mix),
# checks that quillan reports exactly the devices the generator put in, times
# all three with hyperfine and prints the medians and the ratios.
#
#   bench/read-vs-libpcap-vs-tshark.sh
# Settings (environment):
#   QUILLAN_BUILD  build directory with bench/ and cli/ (default: build/native)
#   QUILLAN        the front end to time (default: $QUILLAN_BUILD/cli/quillan)
#   FRAMES         frames in the file (default 2000000)
#   RUNS           hyperfine runs for quillan and the bare loop (default 10)
#   TSHARK_RUNS    hyperfine runs for tshark (default 3; each takes a while)
#   WORKDIR        where the file goes (default: a new directory under /tmp)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLAN_BUILD:-$root/build/native}
quillan=${QUILLAN:-$build/cli/quillan}
frames=${FRAMES:-2000000}
runs=${RUNS:-10}
tshark_runs=${TSHARK_RUNS:-3}

for tool in hyperfine tshark python3; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
for program in "$quillan" "$build/bench/make_capture" "$build/bench/pcap_read_loop"; do
  [ -x "$program" ] || { echo "$0: $program is not built (set QUILLAN_BUILD)" >&2; exit 1; }
done

if [ -n "${WORKDIR:-}" ]; then
  work=$WORKDIR
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/qbn-read.XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
file=$work/mix.pcap

echo "== generating $frames frames"
"$build/bench/make_capture" "$file" "$frames"
ls -l "$file"

echo "== checking the devices quillan reports"
"$quillan" read "$file" --devices > "$work/devices.out"
if ! diff <(cut -f1,3 "$work/devices.out") "$file.devices" > "$work/devices.diff"; then
  echo "quillan reported other devices than the file holds:" >&2
  head -20 "$work/devices.diff" >&2
  exit 1
fi
echo "$(wc -l < "$work/devices.out") devices, as generated"

tshark_cmd="tshark -r '$file' -Y 'eth.src[0:3] == 02:5c:b1' -T fields -e eth.src -e arp.src.proto_ipv4 -e ip.src"

echo "== timing"
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/fast.json" \
  -n "quillan read --devices" "'$quillan' read '$file' --devices" \
  -n "bare libpcap loop" "'$build/bench/pcap_read_loop' '$file'"
hyperfine --style basic --runs "$tshark_runs" --export-json "$work/tshark.json" \
  -n "tshark" "$tshark_cmd 2>/dev/null"

python3 - "$work/fast.json" "$work/tshark.json" "$frames" <<'EOF'
import json, sys
results = {}
for path in sys.argv[1:3]:
    for r in json.load(open(path))["results"]:
        results[r["command"]] = r
frames = int(sys.argv[3])
q = results["quillan read --devices"]["median"]
bare = results["bare libpcap loop"]["median"]
ts = results["tshark"]["median"]
cpu = {name: r["user"] + r["system"] for name, r in results.items()}
print()
print(f"over {frames} frames: median wall time, and mean CPU time (user + system)")
for name, t in (("quillan read --devices", q), ("bare libpcap loop", bare), ("tshark", ts)):
    print(f"  {name:24s} {t:9.3f} s  ({frames / t / 1e6:6.2f} M frames/s)   CPU {cpu[name]:8.3f} s")
print(f"quillan / bare loop:  {q / bare:6.2f}x wall, {cpu['quillan read --devices'] / cpu['bare libpcap loop']:6.2f}x CPU"
      "   (target: at most 1.5x)   " + ("met" if q / bare <= 1.5 else "NOT met"))
print(f"tshark / quillan:     {ts / q:6.1f}x wall, {cpu['tshark'] / cpu['quillan read --devices']:6.1f}x CPU"
      "   (target: at least 20x)   " + ("met" if ts / q >= 20 else "NOT met"))
EOF
