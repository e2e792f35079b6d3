#!/usr/bin/env bash
# Stress runs: Quillan.exe under 64-bit Wine while frames of devices and of
# other senders flow on its adapter, driven by the probe from another process
# with random sequences of the window's own inputs (Refresh posted, sent and
# clicked, stop, Enter, Esc, the close box, clear, the right-click copy, the
# filter, adapter, About and file dialogs confirmed or cancelled) with gaps
# down to zero, each run ending with a close. A run passes when the program
# does not crash, ends within a few seconds of the close, and its log holds
# only whole entries. A failing run prints its seed; QUILLAN_STRESS_SEED
# replays it.
#   e2e_stress.sh QUILLAN_EXE PROBE_EXE FRAME_PLAYER
# QUILLAN_STRESS_RUNS: number of runs (default 8); the default runs stop
# starting new runs after QUILLAN_STRESS_SECONDS (default 80), so the whole
# test stays within about two minutes.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/e2e_lib.sh"
EXE=$1 PROBE=$2 PLAYER=$3
WINE_RUN="$here/wine-run"
runs=${QUILLAN_STRESS_RUNS:-8}
budget=${QUILLAN_STRESS_SECONDS:-80}
first_seed=${QUILLAN_STRESS_SEED:-$(( $(date +%s) % 100000 ))}
[ -n "${QUILLAN_STRESS_SEED:-}" ] && runs=1
inputs=60
end_limit=8  # seconds from the close to the program's end

e2e_setup
E2E_WINDOW_NS="${E2E_ID}w"
make_namespace "$E2E_WINDOW_NS"
peer_ns="${E2E_ID}p"
make_peer "$peer_ns"

# Devices of the maker and other senders, again and again for the whole run.
frames=()
for i in $(seq 10 40); do
  frames+=("arp,02:5C:B1:20:05:$i,192.168.1.$i,192.168.1.1"
           "udp,02:5C:B1:44:02:$i,192.168.2.$i,192.168.2.255,5000,5001"
           "tcp,0A:1B:2C:3D:4E:$i,192.168.3.$i,192.168.3.1,49152,80"
           "arp,0A:1B:2C:3D:4F:$i,192.168.4.$i,192.168.4.1")
done
start_helper_in_ns "$peer_ns" "$PLAYER" --gap 1 --rounds 0 "${E2E_ID}b" "${frames[@]}" >/dev/null 2>&1

started=$(date +%s)
for run in $(seq 0 $((runs - 1))); do
  if [ -z "${QUILLAN_STRESS_SEED:-}" ] && [ $(( $(date +%s) - started )) -ge "$budget" ]; then
    echo "time budget reached after $run runs"
    break
  fi
  seed=$((first_seed + run))
  rm -f "$E2E_WORK/Quillan.log"
  start_program "$EXE"
  pid=$E2E_PROGRAM_PID
  if ! probe wait "Quillan v1.0.7" 60 visible >/dev/null; then
    fail "seed $seed: the window did not open"; cat "$E2E_WORK/program.out"; break
  fi
  # QUILLAN_STRESS_TRACE=1 makes the probe print the kind of each input.
  probe stress "$seed" "$inputs"
  closed=$(date +%s.%N)
  ended=""
  for i in $(seq 1 $((end_limit * 10))); do
    kill -0 "$pid" 2>/dev/null || { ended=1; break; }
    sleep 0.1
  done
  if [ -z "$ended" ]; then
    fail "seed $seed: the program did not end within ${end_limit} s of its close"
    kill "$pid" 2>/dev/null
    # Any window left (a dialog or box) is gone with the Wine session.
    wineserver -k 2>/dev/null; wineserver -w 2>/dev/null
    E2E_PROGRAM_PID=""
    continue
  fi
  wait "$pid"; status=$?
  E2E_PROGRAM_PID=""
  took=$(awk "BEGIN { printf \"%.1f\", $(date +%s.%N) - $closed }")
  if [ "$status" -ne 0 ] || grep -qiE "unhandled|page fault|exception" "$E2E_WORK/program.out"; then
    fail "seed $seed: the program ended with status $status"; cat "$E2E_WORK/program.out"
  elif ! "$here/check_log_entries.py" "$E2E_WORK/Quillan.log"; then
    fail "seed $seed: the log holds a broken entry"
  else
    echo "ok: seed $seed, ended ${took} s after the close"
  fi
done
finish
