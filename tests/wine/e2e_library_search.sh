#!/usr/bin/env bash
# Where Quillan.exe takes its capture library from. The program runs as a
# copy in a directory of its own, as it runs from the temporary directory,
# with Wine told to take a library file before its own (as Windows always
# does); the test capture library (LIBRARY_DIR, built for BITS) records every
# copy of itself that is loaded.
#   e2e_library_search.sh CASE QUILLAN_EXE PROBE_EXE LIBRARY_DIR BITS
# planted-beside-program: wpcap.dll and Packet.dll planted beside the program
#   and in its current directory are never loaded; the window opens with the
#   library of the system directory (Wine's own) and scans.
# npcap-directory: the library in the system directory's Npcap folder is
#   taken before the system directory's own, its Packet.dll resolves beside
#   it, and a Packet.dll planted beside the program is never loaded.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/e2e_lib.sh"
CASE=$1 EXE=$2 PROBE=$3 LIBRARY_DIR=$4 BITS=$5
WINE_RUN="$here/wine-run"

e2e_setup
E2E_WINDOW_NS="${E2E_ID}w"
make_namespace "$E2E_WINDOW_NS"
in_ns "$E2E_WINDOW_NS" ip link set lo up
program_dir="$E2E_WORK/program"
mkdir "$program_dir"
cp "$EXE" "$program_dir/Quillan.exe"
record="$E2E_WORK/library-record.txt"
system_dir=$(prefix_system_dir "$BITS")

case "$CASE" in
  planted-beside-program)
    for dir in "$program_dir" "$E2E_WORK"; do
      cp "$LIBRARY_DIR/wpcap.dll" "$LIBRARY_DIR/Packet.dll" "$dir/"
    done
    expected_record=""
    expected_status="Cap..." ;;
  npcap-directory)
    place_in_prefix "$LIBRARY_DIR/wpcap.dll" "$system_dir/Npcap/wpcap.dll"
    place_in_prefix "$LIBRARY_DIR/Packet.dll" "$system_dir/Npcap/Packet.dll"
    cp "$LIBRARY_DIR/Packet.dll" "$program_dir/"
    expected_record='loaded C:\windows\system32\Npcap\Packet.dll
loaded C:\windows\system32\Npcap\wpcap.dll'
    expected_status="Cap..." ;;
  *) echo "unknown case $CASE"; exit 2 ;;
esac

start_program "$program_dir/Quillan.exe" WINEDLLOVERRIDES="wpcap,packet=n,b" WINEDEBUG=+loaddll \
  QUILLAN_TEST_LIBRARY_RECORD="$(windows_path "$record")"
probe wait "Quillan v1.0.7" 60 visible || { fail "window did not open"; tail -20 "$E2E_WORK/program.out"; finish; }
check_eq "status" "$(probe status)" "$expected_status"
check_eq "libraries loaded" "$(tr -d '\r' < "$record" 2>/dev/null | grep '^loaded ')" "$expected_record"
loaded=$(grep -i 'loaddll.*\(wpcap\|packet\)\.dll' "$E2E_WORK/program.out")
case "$CASE" in
  planted-beside-program)
    check_eq "Wine's own library loaded" "$(grep -ci 'system32\\\\wpcap.dll" at .*: builtin' <<<"$loaded")" 1 ;;
  npcap-directory)
    check_eq "Wine's own library not loaded" "$(grep -ci builtin <<<"$loaded")" 0 ;;
esac
check_eq "nothing loaded from the program's or the current directory" \
  "$(grep -c 'Z:' <<<"$loaded")" 0
probe close
wait_program_end || fail "program did not end after close"
[ "$failures" -eq 0 ] || { echo "libraries Wine loaded:"; echo "$loaded"; }
finish
