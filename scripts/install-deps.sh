#!/usr/bin/env bash
# Installs the Debian 12 packages that a job needs, in groups by job, only
# those that are missing. Needs root (or sudo) when something is missing.
#   install-deps.sh [GROUP]...     no group: every group
#   install-deps.sh --list [GROUP]...   prints the groups' packages, installs nothing
#   frontend   build and run the Linux front end (./run.sh)
#   window     build the Windows programs and run the window under Wine
#              (./run.sh --window, --demo; ./build.sh's MinGW presets)
#   package    make the Debian package (./build.sh --package)
#   tests      build and run every test suite and benchmark (./test.sh)
set -euo pipefail

# The compiler, CMake and Ninja, and what the programs link.
frontend=(
  cmake ninja-build g++ pkg-config libpcap-dev
  libsqlite3-dev  # the inventory's store
  libpq-dev       # the shared inventory (PostgreSQL)
  libboost-dev libssl-dev  # quillan serve: its event loop and HTTP parser (headers only), TLS
  libcrypt-dev    # quillan serve: bcrypt hashes of its users
  libyaml-cpp-dev libcurl4-openssl-dev libmosquitto-dev  # quillan notify: its file, HTTP and mail, MQTT
)
window=(
  cmake ninja-build g++ python3 googletest
  g++-mingw-w64-i686 g++-mingw-w64-x86-64
  wine wine64 fonts-wqy-microhei iproute2
)
package=(
  "${frontend[@]}" dpkg-dev
)
tests=(
  "${frontend[@]}" "${window[@]}" "${package[@]}"
  clang-14 libclang-rt-14-dev googletest libbenchmark-dev
  wine32:i386 xvfb xdotool imagemagick xclip
  iproute2 tcpdump tshark hyperfine python3 lintian groff-base man-db
  sqlite3
  ccache          # test.sh rebuilds only what changed
  postgresql      # the server the shared-inventory tests start
  chromium chromium-driver python3-selenium  # quillan serve in a real browser
  prometheus      # promtool checks /metrics
  openssl         # the serve tests' certificate
  libcpp-httplib-dev  # the serve tests' and benchmarks' HTTP client
  faketime        # one watcher's wall clock stepped, the machine's left alone
  prometheus-alertmanager python3-aiosmtpd mosquitto mosquitto-clients  # notify's receivers
)

list=false
if [ "${1:-}" = --list ]; then list=true; shift; fi
[ $# -gt 0 ] || set -- frontend window package tests
packages=()
for group in "$@"; do
  case "$group" in
    frontend) packages+=("${frontend[@]}") ;;
    window) packages+=("${window[@]}") ;;
    package) packages+=("${package[@]}") ;;
    tests) packages+=("${tests[@]}") ;;
    *) echo "install-deps.sh: unknown group $group (frontend, window, package, tests)" >&2; exit 2 ;;
  esac
done

if $list; then printf '%s\n' "${packages[@]}" | sort -u; exit 0; fi

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
# Only the 32-bit Wine needs the i386 architecture.
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
   ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
if printf '%s\n' "${missing[@]}" | grep -qx tshark; then
  echo "wireshark-common wireshark-common/install-setuid boolean false" | $sudo debconf-set-selections
fi
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
