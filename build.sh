#!/usr/bin/env bash
# Installs what is missing, then builds everything into dist/:
#   dist/linux/quillan, dist/win32/Quillan.exe, dist/win32/launcher.exe,
#   dist/win64/Quillan.exe
# Extra arguments are passed to every CMake configure step
# (for example -DQUILLAN_INSTALLER=/path/to/the/driver/installer.exe).
#
#   ./build.sh --package [-D...]
# builds only the Linux front end and makes its Debian package,
# dist/quillan_<version>_<arch>.deb (install it with apt install ./dist/...).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh

if [ "${1:-}" = "--package" ]; then
  shift
  cmake --preset package "$@" >/dev/null
  cmake --build --preset package -j "$(nproc)"
  cpack --preset package
  rm -rf dist/_CPack_Packages
  exit
fi

jobs=$(nproc)
for preset in native mingw-i686 mingw-x86_64; do
  if [ ! -f "build/$preset/build.ninja" ] || [ $# -gt 0 ]; then
    cmake --preset "$preset" "$@" >/dev/null
  fi
  cmake --build --preset "$preset" -j "$jobs"
done

mkdir -p dist/linux dist/win32 dist/win64
copy() { [ -f "$1" ] && cp -u "$1" "$2"; return 0; }
copy build/native/cli/quillan dist/linux/quillan
copy build/mingw-i686/window/Quillan.exe dist/win32/Quillan.exe
copy build/mingw-i686/launcher/launcher.exe dist/win32/launcher.exe
copy build/mingw-x86_64/window/Quillan.exe dist/win64/Quillan.exe
echo "Built into dist/:"
find dist -type f | sort
