#!/usr/bin/env bash
# Quillan.exe under Wine with frames from one of two sources: rows, Refresh,
# the real clipboard and Quillan.log in the current directory.
#   e2e_capture.sh veth QUILLAN_EXE PROBE_EXE FRAME_PLAYER
#   e2e_capture.sh test-library QUILLAN_EXE PROBE_EXE FRAME_PLAYER LIBRARY_DIR BITS OPENING
# veth: Wine's own capture library, frames played from the peer end of a veth
# pair in a second namespace (64-bit Wine only: its 32-bit library hands back
# corrupted capture headers).
# test-library: the test capture library (wpcap.dll and its Packet.dll from
# LIBRARY_DIR, built for BITS) installed in the prefix's system directory and
# taken before Wine's own; each scan plays one capture file of the frames
# below, so the frames of a round reach the program at once. OPENING is how
# the library records that each adapter was opened: "in steps" with the
# program's 8 MiB buffer from a library that has pcap_create, "by
# pcap_open_live" from one that lacks it. The log's entries are checked to
# reach the file while the window is still open, without a further entry.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/e2e_lib.sh"
SOURCE=$1 EXE=$2 PROBE=$3 PLAYER=$4
WINE_RUN="$here/wine-run"

e2e_setup
E2E_WINDOW_NS="${E2E_ID}w"
make_namespace "$E2E_WINDOW_NS"
program_environment=()
case "$SOURCE" in
  veth)
    peer_ns="${E2E_ID}p"
    make_peer "$peer_ns"
    rounds=() ;;
  test-library)
    LIBRARY_DIR=$5 BITS=$6 OPENING=$7
    system_dir=$(prefix_system_dir "$BITS")
    place_in_prefix "$LIBRARY_DIR/wpcap.dll" "$system_dir/wpcap.dll"
    place_in_prefix "$LIBRARY_DIR/Packet.dll" "$system_dir/Packet.dll"
    record="$E2E_WORK/library-record.txt"
    rounds=("$E2E_WORK/round1.pcap" "$E2E_WORK/round2.pcap")
    program_environment=(WINEDLLOVERRIDES="wpcap,packet=n,b"
      QUILLAN_TEST_LIBRARY_RECORD="$(windows_path "$record")"
      QUILLAN_TEST_FRAMES="$(windows_path "${rounds[0]}");$(windows_path "${rounds[1]}")") ;;
  *) echo "unknown frame source $SOURCE"; exit 2 ;;
esac
# The frames of one round: played on the wire as the window runs, or written
# beforehand into the capture file that the round's scan plays.
round=0
play() {
  if [ "$SOURCE" = veth ]; then
    in_ns "$peer_ns" "$PLAYER" --gap 5 "${E2E_ID}b" "$@" || fail "frame player"
  else
    "$PLAYER" --write "${rounds[$round]}" "$@" || fail "capture file of round $round"
  fi
}
wait_rows() {  # count
  local i
  for i in $(seq 1 100); do
    [ "$(probe rows | grep -c .)" -ge "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

A=02:5C:B1:20:05:00 B=02:5C:B1:44:02:00 C=02:5C:B1:3A:0F:FF D=02:5C:B1:60:10:00
E=02:5C:B1:66:00:00 F=02:5C:B1:21:00:01 OTHER=0A:1B:2C:3D:4E:5F

round_one_a=("arp,$A,0.0.0.0,192.168.1.20" "udp,$B,192.168.1.21,192.168.1.255,5000,5001")
round_one_b=("arp,$A,192.168.1.20,192.168.1.1" \
     "arp,$OTHER,192.168.1.57,192.168.1.1" \
     "udp,$OTHER,192.168.1.57,192.168.1.255,137,137" \
     "ipv6,$F" "rarp,$F" \
     "tcp,$C,192.168.1.23,192.168.1.1,49152,80" \
     "udp,$B,192.168.1.21,192.168.1.255,5000,5001" \
     "icmp,$D,192.168.1.24,192.168.1.1" \
     "arp,$A,192.168.1.20,192.168.1.1" \
     "udp,$E,192.168.1.25,192.168.1.255,6000,6000")
round_two=("tcp,$C,192.168.1.23,192.168.1.1,49152,80" "arp,$A,192.168.1.20,192.168.1.1")
if [ "$SOURCE" = test-library ]; then
  play "${round_one_a[@]}" "${round_one_b[@]}"
  round=1 play "${round_two[@]}"
fi

printf 'an earlier run\r\n' > "$E2E_WORK/Quillan.log"
start_program "$EXE" "${program_environment[@]}"
probe wait "Quillan v1.0.7" 60 visible || { fail "window did not open"; cat "$E2E_WORK/program.out"; finish; }
check_eq "status while scanning" "$(probe status)" "Cap..."

if [ "$SOURCE" = veth ]; then
  # Round one. A's ARP probe from 0.0.0.0 lists nothing; B's row shows that it
  # has been read, since one adapter's frames are taken in order.
  play "${round_one_a[@]}"
  wait_rows 1 || fail "B not listed"
  check_eq "probe from 0.0.0.0 adds nothing" "$(probe rows)" "$B|VB85LT|192.168.1.21"
  play "${round_one_b[@]}"
fi
wait_rows 5 || fail "not all devices listed"
expected_rows="$B|VB85LT|192.168.1.21
$A|RG73|192.168.1.20
$C|VB18(K)|192.168.1.23
$D|JL3900|YF950|192.168.1.24
$E|UNKNOWN|192.168.1.25"
check_eq "each device once, in the order found" "$(probe rows)" "$expected_rows"

# Copy the second row's address to the clipboard of the X display.
probe select 1
probe command 32821
clipboard=""
for i in $(seq 1 50); do
  clipboard=$(timeout 5 xclip -o -selection clipboard 2>/dev/null)
  [ "$clipboard" = "192.168.1.20" ] && break
  sleep 0.1
done
check_eq "X clipboard" "$clipboard" "192.168.1.20"

# Refresh: the marker, an empty list, and the devices again as they come.
# Played from a file, the new scan's frames come at once: the list is then
# known to have been emptied by holding the second round's devices alone.
expected_rows="$C|VB18(K)|192.168.1.23
$A|RG73|192.168.1.20"
probe click 32803
if [ "$SOURCE" = veth ]; then
  for i in $(seq 1 50); do [ -z "$(probe rows)" ] && break; sleep 0.1; done
  check_eq "list empty after Refresh" "$(probe rows)" ""
  check_eq "status after Refresh" "$(probe status)" "Cap..."
  play "${round_two[@]}"
  wait_rows 2 || fail "devices not listed again after Refresh"
else
  for i in $(seq 1 100); do [ "$(probe rows)" = "$expected_rows" ] && break; sleep 0.1; done
  check_eq "status after Refresh" "$(probe status)" "Cap..."
fi
check_eq "listed again after Refresh" "$(probe rows)" "$expected_rows"
# No frame comes after the second round: its entry reaches the file within
# the log's time limit all the same, with the window open.
logged_while_open=no
for i in $(seq 1 20); do
  [ "$(grep -c 'Protocol:ARP' "$E2E_WORK/Quillan.log")" -eq 5 ] && { logged_while_open=yes; break; }
  sleep 0.1
done
check_eq "every entry in the file while the window is open" "$logged_while_open" yes

probe close
wait_program_end || fail "program did not end after close"
cat > "$E2E_WORK/expected.log" <<LOG
an earlier run
{stamp} Ver 1.0.7 Start
{stamp} ID:1,TotalPacket:1,Protocol:ARP
Src:$A,0.0.0.0:--->Dest:FF:FF:FF:FF:FF:FF,192.168.1.20:--

{stamp} ID:3,TotalPacket:3,Protocol:ARP
Src:$A,192.168.1.20:--->Dest:FF:FF:FF:FF:FF:FF,192.168.1.1:--

{stamp} ID:4,TotalPacket:4,Protocol:ARP
Src:$OTHER,192.168.1.57:--->Dest:FF:FF:FF:FF:FF:FF,192.168.1.1:--

{stamp} ID:11,TotalPacket:11,Protocol:ARP
Src:$A,192.168.1.20:--->Dest:FF:FF:FF:FF:FF:FF,192.168.1.1:--

{stamp} ------------------ Refresh, restart to find ------------------

{stamp} ID:2,TotalPacket:2,Protocol:ARP
Src:$A,192.168.1.20:--->Dest:FF:FF:FF:FF:FF:FF,192.168.1.1:--

LOG
if "$here/check_log.py" "$E2E_WORK/Quillan.log" "$E2E_WORK/expected.log"; then
  echo "ok: Quillan.log"
else
  fail "Quillan.log"
  cat -A "$E2E_WORK/Quillan.log"
fi
if [ "$SOURCE" = test-library ]; then
  # The frames came from the test library in the system directory, not Wine's.
  check_eq "libraries loaded" "$(tr -d '\r' < "$record" | grep '^loaded ')" "loaded C:\windows\system32\Packet.dll
loaded C:\windows\system32\wpcap.dll"
  opened=""
  for scan in 1 2; do
    for adapter in 1 2; do opened+="opened adapter $adapter $OPENING"$'\n'; done
  done
  check_eq "adapters opened" "$(tr -d '\r' < "$record" | grep '^opened ')" "${opened%$'\n'}"
fi
finish
