#include "postgres_schema.h"

#include <charconv>

#include "postgres_refusal.h"
#include "postgres_result.h"
#include "postgres_rows.h"
#include "sensor_claim.h"

namespace quillan::inventory {
namespace {

// Any number that other users of the database are unlikely to take: the
// lock only orders watchers among themselves.
const char kLock[] = "SELECT pg_advisory_xact_lock(7140218530116)";

// What each version brought besides the declared columns (which come with
// their `since`, as the declared tables do).
constexpr SchemaStep kSteps[] = {
    {1, "CREATE INDEX quillan_devices_mac ON quillan_devices (mac);"
     "CREATE INDEX quillan_events_time ON quillan_events (time);"},
    {2, ""},
    // 3: sensor claims, and spool gaps (a declared table, made with the
    // step); the declared columns of version 3 (the
    // devices' flapping count, a gone event's last-seen time) come from the
    // declaration; what readers filter and sort by (reader_queries.h),
    // bytewise as the readers compare text, each ending on the device's key.
    {3, kSensorClaimsTable,
     "CREATE INDEX quillan_devices_by_mac ON quillan_devices (mac COLLATE \"C\", sensor COLLATE \"C\");"
     "CREATE INDEX quillan_devices_by_model ON quillan_devices (model COLLATE \"C\", mac COLLATE \"C\", sensor COLLATE \"C\");"
     "CREATE INDEX quillan_devices_by_ip ON quillan_devices (ip COLLATE \"C\", mac COLLATE \"C\", sensor COLLATE \"C\");"
     "CREATE INDEX quillan_devices_by_state ON quillan_devices (state COLLATE \"C\", mac COLLATE \"C\", sensor COLLATE \"C\");"
     "CREATE INDEX quillan_devices_by_sensor ON quillan_devices (sensor COLLATE \"C\", mac COLLATE \"C\");"
     "CREATE INDEX quillan_devices_by_adapter ON quillan_devices (adapter COLLATE \"C\", mac COLLATE \"C\", sensor COLLATE \"C\");"
     "CREATE INDEX quillan_devices_by_first_seen ON quillan_devices (first_seen, mac COLLATE \"C\", sensor COLLATE \"C\");"
     "CREATE INDEX quillan_devices_by_last_seen ON quillan_devices (last_seen, mac COLLATE \"C\", sensor COLLATE \"C\");"
     "CREATE INDEX quillan_events_by_time ON quillan_events (time, sensor COLLATE \"C\", sequence);"
     "CREATE INDEX quillan_events_by_kind ON quillan_events (kind COLLATE \"C\", time, sensor COLLATE \"C\", sequence);"
     "CREATE INDEX quillan_events_by_mac ON quillan_events (mac COLLATE \"C\", time, sensor COLLATE \"C\", sequence);"
     "CREATE INDEX quillan_events_by_sensor ON quillan_events (sensor COLLATE \"C\", time, sequence);"},
    // 4: the sensors' heartbeats (a declared table, made with the step) and
    // counts kept by the writers, so that no reader groups millions of
    // rows, filled here from what the database already holds. Each row
    // names its sensor, and one watcher writes for a sensor, so watchers
    // never wait on each other's counts.
    {4, "CREATE TABLE quillan_device_tally (sensor text NOT NULL, state text NOT NULL, "
     "model text NOT NULL, n bigint NOT NULL, PRIMARY KEY (sensor, state, model));"
     "CREATE TABLE quillan_event_tally (sensor text NOT NULL, kind text NOT NULL, "
     "n bigint NOT NULL, PRIMARY KEY (sensor, kind));"
     "INSERT INTO quillan_device_tally SELECT sensor, state, model, count(*) FROM quillan_devices "
     "GROUP BY sensor, state, model;"
     "INSERT INTO quillan_event_tally SELECT sensor, kind, count(*) FROM quillan_events "
     "GROUP BY sensor, kind;"
     "CREATE FUNCTION quillan_device_tally() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
     "IF TG_OP <> 'INSERT' THEN UPDATE quillan_device_tally SET n = n - 1 "
     "WHERE sensor = OLD.sensor AND state = OLD.state AND model = OLD.model; END IF; "
     "IF TG_OP <> 'DELETE' THEN INSERT INTO quillan_device_tally VALUES "
     "(NEW.sensor, NEW.state, NEW.model, 1) ON CONFLICT (sensor, state, model) "
     "DO UPDATE SET n = quillan_device_tally.n + 1; END IF; RETURN NULL; END $$;"
     "CREATE TRIGGER quillan_device_tally AFTER INSERT OR DELETE ON quillan_devices "
     "FOR EACH ROW EXECUTE FUNCTION quillan_device_tally();"
     "CREATE TRIGGER quillan_device_tally_update AFTER UPDATE OF sensor, state, model "
     "ON quillan_devices FOR EACH ROW WHEN ((OLD.sensor, OLD.state, OLD.model) IS DISTINCT FROM "
     "(NEW.sensor, NEW.state, NEW.model)) EXECUTE FUNCTION quillan_device_tally();"
     "CREATE FUNCTION quillan_event_tally() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
     "IF TG_OP = 'DELETE' THEN UPDATE quillan_event_tally SET n = n - 1 "
     "WHERE sensor = OLD.sensor AND kind = OLD.kind; RETURN NULL; END IF; "
     "INSERT INTO quillan_event_tally VALUES (NEW.sensor, NEW.kind, 1) ON CONFLICT (sensor, kind) "
     "DO UPDATE SET n = quillan_event_tally.n + 1; RETURN NULL; END $$;"
     "CREATE TRIGGER quillan_event_tally AFTER INSERT OR DELETE ON quillan_events "
     "FOR EACH ROW EXECUTE FUNCTION quillan_event_tally();"
     "CREATE INDEX quillan_devices_by_sensor_last_seen ON quillan_devices "
     "(sensor COLLATE \"C\", last_seen, mac COLLATE \"C\");"},
    // 5: the counts kept once per statement, from the rows it changed
    // (transition tables), instead of once per row: a forwarder's batch of
    // 5,000 rows had updated its few count rows 5,000 times. Each branch
    // names only the transition tables its kind of statement has.
    {5, "DROP TRIGGER quillan_device_tally ON quillan_devices;"
     "DROP TRIGGER quillan_device_tally_update ON quillan_devices;"
     "DROP TRIGGER quillan_event_tally ON quillan_events;"
     "DROP FUNCTION quillan_device_tally();"
     "DROP FUNCTION quillan_event_tally();"
     "CREATE FUNCTION quillan_device_tally() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
     "IF TG_OP = 'INSERT' THEN "
     "INSERT INTO quillan_device_tally SELECT sensor, state, model, count(*) FROM quillan_added "
     "GROUP BY 1, 2, 3 ON CONFLICT (sensor, state, model) "
     "DO UPDATE SET n = quillan_device_tally.n + EXCLUDED.n; "
     "ELSIF TG_OP = 'DELETE' THEN "
     "UPDATE quillan_device_tally t SET n = t.n - g.n FROM (SELECT sensor, state, model, "
     "count(*) AS n FROM quillan_removed GROUP BY 1, 2, 3) g "
     "WHERE t.sensor = g.sensor AND t.state = g.state AND t.model = g.model; "
     "ELSE "
     "INSERT INTO quillan_device_tally SELECT sensor, state, model, sum(d) FROM "
     "(SELECT sensor, state, model, 1 AS d FROM quillan_added UNION ALL "
     "SELECT sensor, state, model, -1 FROM quillan_removed) AS moved "
     "GROUP BY 1, 2, 3 HAVING sum(d) <> 0 ON CONFLICT (sensor, state, model) "
     "DO UPDATE SET n = quillan_device_tally.n + EXCLUDED.n; "
     "END IF; RETURN NULL; END $$;"
     "CREATE TRIGGER quillan_device_tally_insert AFTER INSERT ON quillan_devices "
     "REFERENCING NEW TABLE AS quillan_added FOR EACH STATEMENT EXECUTE FUNCTION quillan_device_tally();"
     "CREATE TRIGGER quillan_device_tally_delete AFTER DELETE ON quillan_devices "
     "REFERENCING OLD TABLE AS quillan_removed FOR EACH STATEMENT EXECUTE FUNCTION quillan_device_tally();"
     "CREATE TRIGGER quillan_device_tally_update AFTER UPDATE ON quillan_devices "
     "REFERENCING OLD TABLE AS quillan_removed NEW TABLE AS quillan_added "
     "FOR EACH STATEMENT EXECUTE FUNCTION quillan_device_tally();"
     "CREATE FUNCTION quillan_event_tally() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
     "IF TG_OP = 'INSERT' THEN "
     "INSERT INTO quillan_event_tally SELECT sensor, kind, count(*) FROM quillan_added "
     "GROUP BY 1, 2 ON CONFLICT (sensor, kind) DO UPDATE SET n = quillan_event_tally.n + EXCLUDED.n; "
     "ELSE "
     "UPDATE quillan_event_tally t SET n = t.n - g.n FROM (SELECT sensor, kind, count(*) AS n "
     "FROM quillan_removed GROUP BY 1, 2) g WHERE t.sensor = g.sensor AND t.kind = g.kind; "
     "END IF; RETURN NULL; END $$;"
     "CREATE TRIGGER quillan_event_tally_insert AFTER INSERT ON quillan_events "
     "REFERENCING NEW TABLE AS quillan_added FOR EACH STATEMENT EXECUTE FUNCTION quillan_event_tally();"
     "CREATE TRIGGER quillan_event_tally_delete AFTER DELETE ON quillan_events "
     "REFERENCING OLD TABLE AS quillan_removed FOR EACH STATEMENT EXECUTE FUNCTION quillan_event_tally();"},
    // 6: the devices' and events' VLAN (declared columns), and the readers'
    // filter by it.
    {6, "CREATE INDEX quillan_devices_by_vlan ON quillan_devices (vlan, mac COLLATE \"C\", sensor COLLATE \"C\");"},
    // 7: the devices' IPv6 addresses (a declared table, made with the step),
    // read by MAC.
    {7, "CREATE INDEX quillan_ipv6_addresses_by_mac ON quillan_ipv6_addresses "
     "(mac COLLATE \"C\", sensor COLLATE \"C\", address COLLATE \"C\");"},
    // 8: the events' arrival numbers (EventRow::arrival), from an identity
    // column (an INSERT right on the table is all a writer needs): the
    // events held already take them in the order the table holds them.
    // Writers commit their events one at a time (kArrivalLock), so the
    // numbers come in the order the events become visible.
    {8, "ALTER TABLE quillan_events ADD COLUMN arrival bigint GENERATED BY DEFAULT AS IDENTITY;"
     "CREATE UNIQUE INDEX quillan_events_by_arrival ON quillan_events (arrival);"},
};
static_assert(OneStepPerVersion(kSteps, kPostgresSchema));

// The declared tables a new database's version `version` makes, with every
// column of this build.
std::string MadeTables(int version) {
  std::string sql;
  for (const DeclaredTable which : kPostgresSchema.tables)
    sql += WithTable(which, [&](const auto& t) {
      return t.since == version ? PostgresCreate(t) : std::string();
    });
  return sql;
}

std::string Upgrade(int from) {
  std::string sql;
  for (const SchemaStep& step : kSteps) {
    if (from == 0) {
      sql += MadeTables(step.version);
    } else if (step.version > from) {
      for (const DeclaredTable which : kPostgresSchema.tables)
        sql += WithTable(which, [&](const auto& t) { return PostgresStep(t, step.version); });
    } else {
      continue;
    }
    sql += std::string(step.sql) + step.more;
  }
  return sql;
}

int ReadVersion(PGconn* c, std::string& error, std::string* sqlState) {
  Result exists(PQexec(c, "SELECT to_regclass('quillan_schema') IS NOT NULL"));
  if (!exists.Ok(c, error, sqlState)) return -1;
  if (exists.Text(0, 0) != "t") return 0;
  Result version(PQexec(c, "SELECT coalesce(max(version), 0) FROM quillan_schema"));
  if (!version.Ok(c, error, sqlState)) return -1;
  const std::string text = version.Text(0, 0);
  int n = -1;
  if (std::from_chars(text.data(), text.data() + text.size(), n).ec != std::errc() || n < 0) {
    error = "the inventory's schema version '" + text + "' is not one quillan wrote";
    return -1;
  }
  return n;
}

bool RefuseNewer(int version, std::string& error, std::string* sqlState) {
  if (version <= kPostgresSchemaVersion) return true;
  if (sqlState != nullptr) *sqlState = kNewerSchemaState;
  error = "the inventory in the database was written by a newer version of quillan (schema " +
          std::to_string(version) + ")";
  return false;
}

}  // namespace

bool EnsurePostgresSchema(PGconn* c, int& version, std::string& error,
                          std::string* sqlState) {
  if (!Execute(c, "BEGIN", error, sqlState)) return false;
  bool ok = Execute(c, kLock, error, sqlState) &&
            Execute(c, "CREATE TABLE IF NOT EXISTS quillan_schema (version integer NOT NULL)",
                    error, sqlState);
  version = ok ? ReadVersion(c, error, sqlState) : -1;
  ok = ok && version >= 0 && RefuseNewer(version, error, sqlState);
  if (ok && version < kPostgresSchemaVersion)
    ok = Execute(c, Upgrade(version), error, sqlState) &&
         Execute(c, "DELETE FROM quillan_schema", error, sqlState) &&
         Execute(c, "INSERT INTO quillan_schema VALUES (" +
                        std::to_string(kPostgresSchemaVersion) + ")", error, sqlState);
  if (!ok) {
    std::string ignored;
    Execute(c, "ROLLBACK", ignored);
    return false;
  }
  version = kPostgresSchemaVersion;
  return Execute(c, "COMMIT", error, sqlState);
}

bool CheckPostgresSchema(PGconn* c, int& version, std::string& error, std::string* sqlState) {
  version = ReadVersion(c, error, sqlState);
  if (version < 0) return false;
  if (version == 0) {
    error = "the database holds no quillan inventory yet";
    return false;
  }
  return RefuseNewer(version, error, sqlState);
}

}  // namespace quillan::inventory
