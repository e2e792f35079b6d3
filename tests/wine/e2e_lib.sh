# Shared by the end-to-end scripts: namespaces that the test makes and
# removes, a Wine session started inside the window's namespace (Wine lists
# only the adapters that its own services see), the probe, and checks.
set -uo pipefail

E2E_ID="qwn$$"
E2E_NAMESPACES=()
E2E_PROGRAM_PID=""
E2E_HELPERS=()  # helper processes started in the background, ended at the end
E2E_WORK=""
E2E_PLACED=()  # files and directories put into the prefix, removed at the end
E2E_SAVED=()   # prefix files moved aside for the run, put back at the end
SAVED_SUFFIX=".quillan-test-saved"
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check_eq() {  # what, got, expected
  if [ "$2" == "$3" ]; then echo "ok: $1"; else fail "$1: got [$2], expected [$3]"; fi
}

e2e_cleanup() {
  [ -n "$E2E_PROGRAM_PID" ] && kill "$E2E_PROGRAM_PID" 2>/dev/null
  # Gone, not only told to go. A helper told while it is still being started
  # can miss the word (the shell that starts it has not yet let go of our
  # signal handlers), so it is told again until it has ended, and killed
  # outright after 2 s. An ended process has no command line any more, even
  # before it is reaped.
  local helper tries
  for helper in "${E2E_HELPERS[@]}"; do
    for tries in $(seq 40) kill; do
      [ -n "$(tr -d '\0' 2>/dev/null < "/proc/$helper/cmdline")" ] || break
      if [ "$tries" = kill ]; then kill -KILL "$helper" 2>/dev/null; else kill "$helper" 2>/dev/null; fi
      sleep 0.05
    done
  done
  E2E_HELPERS=()
  # The Wine session lives in our namespace: end it before the namespace goes.
  wineserver -k 2>/dev/null
  for ns in "${E2E_NAMESPACES[@]}"; do ip netns del "$ns" 2>/dev/null; done
  restore_prefix
  [ -n "$E2E_WORK" ] && rm -rf "$E2E_WORK"
}
trap e2e_cleanup EXIT

# The prefix's system directory as a program of BITS (32 or 64) sees it: a
# 32-bit program in a 64-bit prefix is served syswow64 as its System32.
prefix_system_dir() {  # bits
  local windows="$WINEPREFIX/drive_c/windows"
  if [ "$1" = 32 ] && [ -d "$windows/syswow64" ]; then echo "$windows/syswow64"; else echo "$windows/system32"; fi
}

# Puts a file into the prefix for this run only; a file of that name that is
# there already is moved aside and put back at the end.
place_in_prefix() {  # source destination
  local dir
  dir=$(dirname "$2")
  if [ ! -d "$dir" ]; then mkdir -p "$dir" && E2E_PLACED+=("$dir"); fi
  if [ -e "$2" ]; then mv "$2" "$2$SAVED_SUFFIX" && E2E_SAVED+=("$2"); fi
  cp "$1" "$2" && E2E_PLACED=("$2" "${E2E_PLACED[@]}")
}

restore_prefix() {
  local path
  for path in "${E2E_PLACED[@]}"; do
    if [ -d "$path" ]; then rmdir "$path" 2>/dev/null; else rm -f "$path"; fi
  done
  for path in "${E2E_SAVED[@]}"; do mv "$path$SAVED_SUFFIX" "$path"; done
  E2E_PLACED=() E2E_SAVED=()
}

# Puts back what a run that was killed before its end left moved aside.
restore_left_over() {
  local saved
  while IFS= read -r saved; do
    mv "$saved" "${saved%"$SAVED_SUFFIX"}"
  done < <(find "$WINEPREFIX/drive_c/windows" -maxdepth 2 -name "*$SAVED_SUFFIX" 2>/dev/null)
}

# A path as Windows programs under Wine see it.
windows_path() { echo "Z:${1//\//\\}"; }

e2e_setup() {
  : "${WINEPREFIX:=${QUILLAN_WINEPREFIX:-/tmp/quillan-wine}}"
  export WINEPREFIX WINEDEBUG=-all
  [ -n "${DISPLAY:-}" ] || { echo "needs an X display (DISPLAY)"; exit 1; }
  E2E_WORK=$(mktemp -d)
  # The prefix is made by its first program; files are put into it before.
  [ -d "$WINEPREFIX/drive_c/windows" ] || "$WINE_RUN" cmd /c exit >/dev/null 2>&1
  # A Wine session of another namespace would list other adapters.
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  restore_left_over
}

# e2e_cleanup removes the namespaces when the script ends, the guardian also
# when ctest kills it at the test's time limit. What runs in a namespace does
# not hold the guardian's pipe.
exec {E2E_GUARD}> >(exec "$(dirname "${BASH_SOURCE[0]}")/../support/namespace-guardian")
make_namespace() {  # name
  echo "$1" >&"$E2E_GUARD"
  ip netns add "$1" || exit 1
  E2E_NAMESPACES+=("$1")
}

in_ns() { local ns=$1; shift; ip netns exec "$ns" "$@" {E2E_GUARD}>&-; }

# Starts a helper in a namespace in the background, ended by e2e_cleanup.
# Started as a plain command, not through a function: `ip netns exec` then
# becomes the helper itself, and its pid is the helper's (a function in the
# background is a subshell, whose end leaves the helper running).
start_helper_in_ns() {  # namespace command...
  local ns=$1; shift
  ip netns exec "$ns" "$@" {E2E_GUARD}>&- &
  E2E_HELPERS+=($!)
}

# A peer namespace joined to the window's by a veth pair (${E2E_ID}a in the
# window's, ${E2E_ID}b in the peer's), both ends up.
make_peer() {  # peer namespace
  make_namespace "$1"
  ip link add "${E2E_ID}a" netns "$E2E_WINDOW_NS" type veth peer name "${E2E_ID}b" netns "$1" || exit 1
  local end ns dev
  for end in "$E2E_WINDOW_NS:${E2E_ID}a" "$1:${E2E_ID}b"; do
    ns=${end%%:*} dev=${end#*:}
    # No IPv6 chatter of the kernel: the frames on the wire are the test's own.
    in_ns "$ns" sysctl -qw "net.ipv6.conf.$dev.disable_ipv6=1"
    in_ns "$ns" ip link set "$dev" up
    in_ns "$ns" ip link set lo up
  done
}

# The probe runs in the window's namespace and Wine session.
probe() { timeout 60 ip netns exec "$E2E_WINDOW_NS" "$WINE_RUN" "$PROBE" "$@" 2>/dev/null {E2E_GUARD}>&- | tr -d '\r'; }

start_program() {  # exe, extra environment...
  local exe=$1; shift
  (cd "$E2E_WORK" && exec env "$@" ip netns exec "$E2E_WINDOW_NS" "$WINE_RUN" "$exe" \
      >"$E2E_WORK/program.out" 2>&1 {E2E_GUARD}>&-) &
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
