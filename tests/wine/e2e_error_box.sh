#!/usr/bin/env bash
# The worker's error boxes: shown before the window, with no owner, the
# caption "Error" and the exact text; after OK the window opens idle.
#   e2e_error_box.sh (adapter-down | no-capture-driver) QUILLAN_EXE PROBE_EXE
# adapter-down: the only adapter of the namespace (lo) is down, so slot 0
# cannot be opened. no-capture-driver: Wine's wpcap.dll is switched off, the
# situation of a PC whose capture driver was uninstalled.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/e2e_lib.sh"
mode=$1 EXE=$2 PROBE=$3
WINE_RUN="$here/wine-run"

case "$mode" in
  adapter-down)
    expected="Please set the network card 0 first"
    environment=() ;;
  no-capture-driver)
    expected="Please check your network devices! If you still can't use Quillan,maybe you uninstalled winpcap while you were using it.Please install winpcap manually and then restart Quillan"
    environment=(WINEDLLOVERRIDES=wpcap=d) ;;
  *) echo "unknown case $mode"; exit 2 ;;
esac

e2e_setup
E2E_WINDOW_NS="${E2E_ID}w"
make_namespace "$E2E_WINDOW_NS"
in_ns "$E2E_WINDOW_NS" ip link set lo down

start_program "$EXE" "${environment[@]}"
probe wait Error 60 visible || { fail "no box with the caption Error"; finish; }
check_eq "box text" "$(probe text Error)" "$expected"
check_eq "box has no owner" "$(probe owned Error)" "0"
check_eq "main window not shown yet" "$(probe visible 'Quillan v1.0.7')" "0"
probe press Error 1
probe wait "Quillan v1.0.7" 30 visible || fail "main window did not open after OK"
check_eq "status" "$(probe status)" "Ready..."
check_eq "rows" "$(probe rows)" ""
check_eq "no second box" "$(probe visible Error)" "0"
probe close
wait_program_end || fail "program did not end after close"
finish
