#!/usr/bin/env bash
# Builds every configuration and runs every test suite:
#   native        engine unit tests, capture-file and live (network namespace) tests
#   asan          the same under AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan          worker and host tests under ThreadSanitizer
#   fuzz          a short libFuzzer run over frame decoding
#   mingw-i686    engine, window and launcher tests of the shipped 32-bit build
#                 under Wine (where this machine runs 32-bit programs; where not,
#                 its tests without Wine, and a line that says why)
#   mingw-x86_64  engine, window, launcher and end-to-end capture tests under
#                 64-bit Wine
# Ends with one line: "N passed, N failed". Needs root for the network namespaces.
# QUILLAN_WINE_32BIT=off runs the Wine suites as on a machine that runs no
# 32-bit programs (see tests/wine/wine-loader).
set -uo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh frontend window package tests || exit 1

jobs=$(nproc)
# Compiler cache: a second run (or CI on the same machine) rebuilds only what
# changed. The base directory keeps hits across clones at other paths; so
# does leaving the build directory out of the hash (debug builds put it in
# their debug information, which tests never read).
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
fi
logdir=build/test-logs
mkdir -p "$logdir"

# One X server for every Wine suite.
if [ -z "${DISPLAY:-}" ]; then
  export DISPLAY=:91
  Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null' EXIT
  sleep 1
fi
export QUILLAN_WINEPREFIX=${QUILLAN_WINEPREFIX:-$PWD/build/wine-prefix}

passed=0
failed=0
run_suite() {  # preset, ctest label arguments...
  local preset=$1; shift
  echo "=== $preset ==="
  # Whether the i686 build's Wine tests are added depends on the loader this
  # run may use (QUILLAN_WINE_32BIT=off holds the 32-bit one back): asked anew.
  if [ ! -f "build/$preset/build.ninja" ] || [ "$preset" = mingw-i686 ]; then
    cmake --preset "$preset" >/dev/null || { failed=$((failed + 1)); echo "configure of $preset failed"; return; }
  fi
  if ! cmake --build --preset "$preset" -j "$jobs" > "$logdir/$preset-build.log" 2>&1; then
    tail -40 "$logdir/$preset-build.log"
    echo "build of $preset failed"
    failed=$((failed + 1))
    return
  fi
  # What configure left out, and why.
  [ -f "build/$preset/test-notes.txt" ] && cat "build/$preset/test-notes.txt"
  # Counted from CTest's own result file, not from its printed text.
  local results="$PWD/$logdir/$preset-results.xml" counts
  # The build's own test listings ran Wine in this prefix: let its server
  # end first, or the suite's first Wine start may meet it on its way out.
  WINEPREFIX="$QUILLAN_WINEPREFIX" wineserver -w 2>/dev/null || true
  rm -f "$results"
  ctest --test-dir "build/$preset" --output-on-failure --output-junit "$results" "$@" 2>&1 |
    tee "$logdir/$preset-ctest.log"
  if ! counts=$(scripts/count-test-results.py "$results"); then
    echo "no test results from $preset"; failed=$((failed + 1)); return
  fi
  passed=$((passed + ${counts% *}))
  failed=$((failed + ${counts#* }))
}

run_suite native
run_suite asan
run_suite tsan -L threads
run_suite fuzz -L fuzz
run_suite mingw-i686
run_suite mingw-x86_64

echo
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
