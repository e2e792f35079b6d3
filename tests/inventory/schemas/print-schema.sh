#!/usr/bin/env bash
# Prints the SQL with which the build of a commit makes a new store: that
# build's own create function (CreateInventory, CreateSpool, Upgrade(0)),
# compiled from the commit's inventory sources into a throw-away program.
#   print-schema.sh sqlite|spool|postgres COMMIT > STORE.ddl
# Schema 1 predates these functions: its tables are those of the first
# release's files in tests/inventory/fixtures.
set -euo pipefail
store=${1:?usage: print-schema.sh sqlite|spool|postgres COMMIT}
commit=${2:?usage: print-schema.sh sqlite|spool|postgres COMMIT}
root=$(cd "$(dirname "$0")/../../.." && pwd)
work=$(mktemp -d /tmp/quillan-schema-XXXXXX)
trap 'rm -rf "$work"' EXIT
git -C "$root" archive "$commit" inventory discovery | tar -x -C "$work"
case $store in
  sqlite) file=sqlite_store.cpp call='CreateInventory()' ;;
  spool) file=spool.cpp call='CreateSpool()' ;;
  postgres) file=postgres_schema.cpp call='Upgrade(0)' ;;
  *) echo "print-schema.sh: no store '$store'" >&2; exit 2 ;;
esac
# The create function lives in the file's unnamed namespace: the program
# takes the file in whole. What it never calls may stay unresolved.
printf '#include <iostream>\n#include "inventory/%s"\nint main() { std::cout << quillan::inventory::%s; }\n' \
  "$file" "$call" >"$work/print.cpp"
sources=$(cd "$work/inventory" && ls *.cpp | grep -vx "$file" | sed "s|^|$work/inventory/|")
# shellcheck disable=SC2086
g++ -std=c++20 -O0 -w -I"$work/inventory" -I"$work/discovery" -I"$work" \
  $(pkg-config --cflags libpq) "$work/print.cpp" $sources -o "$work/print" -lsqlite3 -lpq \
  -no-pie -Wl,--unresolved-symbols=ignore-all
"$work/print"
