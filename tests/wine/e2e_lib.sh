# Shared by the end-to-end scripts: namespaces that the test makes and
# removes, a Wine session started inside the window's namespace (Wine lists
# only the adapters that its own services see), the probe, and checks.
set -uo pipefail

E2E_ID="qwn$$"
E2E_NAMESPACES=()
E2E_PROGRAM_PID=""
E2E_WORK=""
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check_eq() {  # what, got, expected
  if [ "$2" == "$3" ]; then echo "ok: $1"; else fail "$1: got [$2], expected [$3]"; fi
}

e2e_cleanup() {
  [ -n "$E2E_PROGRAM_PID" ] && kill "$E2E_PROGRAM_PID" 2>/dev/null
  # The Wine session lives in our namespace: end it before the namespace goes.
  wineserver -k 2>/dev/null
  for ns in "${E2E_NAMESPACES[@]}"; do ip netns del "$ns" 2>/dev/null; done
  [ -n "$E2E_WORK" ] && rm -rf "$E2E_WORK"
}
trap e2e_cleanup EXIT

e2e_setup() {
  : "${WINEPREFIX:=${QUILLAN_WINEPREFIX:-/tmp/quillan-wine}}"
  export WINEPREFIX WINEDEBUG=-all
  [ -n "${DISPLAY:-}" ] || { echo "needs an X display (DISPLAY)"; exit 1; }
  E2E_WORK=$(mktemp -d)
  # A Wine session of another namespace would list other adapters.
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
}

make_namespace() {  # name
  ip netns add "$1" || exit 1
  E2E_NAMESPACES+=("$1")
}

in_ns() { local ns=$1; shift; ip netns exec "$ns" "$@"; }

# The probe runs in the window's namespace and Wine session.
probe() { timeout 60 ip netns exec "$E2E_WINDOW_NS" "$WINE_RUN" "$PROBE" "$@" 2>/dev/null | tr -d '\r'; }

start_program() {  # exe, extra environment...
  local exe=$1; shift
  (cd "$E2E_WORK" && exec env "$@" ip netns exec "$E2E_WINDOW_NS" "$WINE_RUN" "$exe" \
      >"$E2E_WORK/program.out" 2>&1) &
  E2E_PROGRAM_PID=$!
}

wait_program_end() {
  local i
  for i in $(seq 1 200); do
    kill -0 "$E2E_PROGRAM_PID" 2>/dev/null || { E2E_PROGRAM_PID=""; return 0; }
    sleep 0.1
  done
  return 1
}

finish() {
  if [ "$failures" -eq 0 ]; then echo "PASSED"; exit 0; fi
  echo "$failures check(s) failed"
  exit 1
}
