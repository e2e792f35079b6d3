#!/usr/bin/env bash
# quillan serve under load on PostgreSQL: a throw-away server (run as the
# unprivileged postgres user, listening only on a Unix socket in a temporary
# directory), the schema made by quillan's writer, the fleet of an SQLite
# inventory made by make_fleet loaded with COPY, then serve-pages.sh's load.
#   serve-pages-postgres.sh FLEET.db [SECONDS]
# QUILLAN_PG_UNANALYZED=1: the tables as freshly loaded, never analysed
# (autovacuum off, no ANALYZE). QUILLAN_PG_VIEWS=1: serve_views (every kind
# of view asked once, uncached) instead of serve-pages.sh's load.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLAN_BUILD:-$root/build/native}
fleet=$1 seconds=${2:-10}
bin=/usr/lib/postgresql/15/bin
work=$(mktemp -d)
chown postgres "$work"
as_pg() { runuser -u postgres -- "$@"; }
cleanup() {
  as_pg "$bin/pg_ctl" -D "$work/data" -m immediate -w -s stop 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
as_pg "$bin/initdb" -D "$work/data" -U postgres -A trust --no-sync --no-instructions -E UTF8 \
  --locale=C >/dev/null
as_pg "$bin/pg_ctl" -D "$work/data" -l "$work/server.log" -w -s \
  -o "-k $work -c listen_addresses='' -c fsync=off -c shared_buffers=256MB \
      -c autovacuum=$([ "${QUILLAN_PG_UNANALYZED:-}" = 1 ] && echo off || echo on)" start
db="postgresql://postgres@/postgres?host=$work"
"$build/bench/make_fleet" "$db" 0 0   # the schema, by the writer
psql() { command psql -X -q -v ON_ERROR_STOP=1 -d "$db" "$@"; }
start=$(date +%s.%N)
psql -c "ALTER TABLE quillan_devices DISABLE TRIGGER USER; ALTER TABLE quillan_events DISABLE TRIGGER USER"
columns() { psql -At -c "SELECT string_agg(column_name, ',' ORDER BY ordinal_position) FROM information_schema.columns WHERE table_name = '$1'"; }
times() { psql -At -c "SELECT string_agg(column_name, ' ') FROM information_schema.columns WHERE table_name = '$1' AND data_type LIKE 'timestamp%'"; }
for pair in device:quillan_devices event:quillan_events; do
  from=${pair%%:*} to=${pair#*:}
  cols=$(columns "$to")
  select=""
  for c in ${cols//,/ }; do
    if [[ " $(times "$to") " == *" $c "* ]]; then
      select+="strftime('%Y-%m-%dT%H:%M:%fZ', $c / 1000.0, 'unixepoch'),"
    else
      select+="$c,"
    fi
  done
  sqlite3 -readonly -csv "$fleet" "SELECT ${select%,} FROM $from" |
    psql -c "\\copy $to ($cols) FROM STDIN WITH (FORMAT csv)"
done
psql -c "ALTER TABLE quillan_devices ENABLE TRIGGER USER; ALTER TABLE quillan_events ENABLE TRIGGER USER;
         DELETE FROM quillan_device_tally; DELETE FROM quillan_event_tally;
         INSERT INTO quillan_device_tally SELECT sensor, state, model, count(*) FROM quillan_devices GROUP BY 1, 2, 3;
         INSERT INTO quillan_event_tally SELECT sensor, kind, count(*) FROM quillan_events GROUP BY 1, 2"
if [ "${QUILLAN_PG_UNANALYZED:-}" = 1 ]; then
  echo "never analysed or vacuumed: $(psql -At -c "SELECT count(*) FROM pg_stats WHERE tablename = 'quillan_devices'") column statistics"
else
  psql -c "VACUUM ANALYZE"
fi
echo "loaded $fleet with COPY in $(echo "$(date +%s.%N) - $start" | bc) s"
if [ "${QUILLAN_PG_VIEWS:-}" = 1 ]; then
  "$build/bench/serve_views" "$db"
else
  QUILLAN_FLEET="$db" "$root/bench/serve-pages.sh" - - "$seconds"
fi
