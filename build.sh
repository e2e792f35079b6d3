#!/usr/bin/env bash
# Installs what is missing, then builds into dist/:
#   dist/linux/quillan, dist/win32/Quillan.exe, dist/win32/launcher.exe,
#   dist/win64/Quillan.exe
#   build.sh [--preset NAME]... [--target NAME]... [CMAKE-ARGS...]
# --preset (native, frontend, mingw-i686, mingw-x86_64; repeatable) builds
# only those presets, --target only those targets of them; without them
# native and both MinGW presets are built. frontend is the Linux front end
# without tests. Each preset installs only its job's packages first
# (scripts/install-deps.sh): frontend the front end's, native also the
# tests', the MinGW presets the window's, --package the package's. Other arguments are passed to every CMake
# configure step (for example -DQUILLAN_INSTALLER=/path/to/the/driver/installer.exe).
#
#   build.sh --package [CMAKE-ARGS...]
# builds only the Linux front end and makes its Debian package,
# dist/quillan_<version>_<arch>.deb (install it with apt install ./dist/...).
set -euo pipefail
cd "$(dirname "$0")"

presets=()
targets=()
configure_args=()
package=false
while [ $# -gt 0 ]; do
  case "$1" in
    --package) package=true; shift ;;
    --preset)
      [ $# -ge 2 ] || { echo "build.sh: --preset needs a name" >&2; exit 2; }
      case "$2" in
        native|frontend|mingw-i686|mingw-x86_64) presets+=("$2") ;;
        *) echo "build.sh: unknown preset $2 (native, frontend, mingw-i686, mingw-x86_64)" >&2; exit 2 ;;
      esac
      shift 2 ;;
    --target)
      [ $# -ge 2 ] || { echo "build.sh: --target needs a name" >&2; exit 2; }
      targets+=(--target "$2")
      shift 2 ;;
    *) configure_args+=("$1"); shift ;;
  esac
done
[ ${#presets[@]} -gt 0 ] || $package || presets=(native mingw-i686 mingw-x86_64)

groups=()
$package && groups=(package)
for preset in "${presets[@]}"; do
  case "$preset" in
    frontend) groups+=(frontend) ;;
    native) groups+=(frontend tests) ;;
    mingw-*) groups+=(window) ;;
  esac
done
scripts/install-deps.sh "${groups[@]}"

if $package; then
  cmake --preset package "${configure_args[@]}" >/dev/null
  cmake --build --preset package -j "$(nproc)"
  cpack --preset package
  rm -rf dist/_CPack_Packages
  exit
fi

jobs=$(nproc)
for preset in "${presets[@]}"; do
  if [ ! -f "build/$preset/build.ninja" ] || [ ${#configure_args[@]} -gt 0 ]; then
    cmake --preset "$preset" "${configure_args[@]}" >/dev/null
  fi
  cmake --build --preset "$preset" -j "$jobs" "${targets[@]}"
done

mkdir -p dist/linux dist/win32 dist/win64
copy() { [ -f "$1" ] && cp -u "$1" "$2"; return 0; }
copy build/native/cli/quillan dist/linux/quillan
copy build/frontend/cli/quillan dist/linux/quillan
copy build/mingw-i686/window/Quillan.exe dist/win32/Quillan.exe
copy build/mingw-i686/launcher/launcher.exe dist/win32/launcher.exe
copy build/mingw-x86_64/window/Quillan.exe dist/win64/Quillan.exe
echo "Built into dist/:"
find dist -type f | sort
