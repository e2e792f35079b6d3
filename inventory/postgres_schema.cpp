#include "postgres_schema.h"

#include <array>

#include "postgres_result.h"

namespace quillan::inventory {
namespace {

// Any number that other users of the database are unlikely to take: the
// lock only orders watchers among themselves.
const char kLock[] = "SELECT pg_advisory_xact_lock(7140218530116)";

// Step n brings version n-1 to version n; the table only ever grows.
constexpr std::array<const char*, kPostgresSchemaVersion> kSteps{{
    R"(CREATE TABLE quillan_devices (
         sensor text NOT NULL,
         mac text NOT NULL,
         model text NOT NULL,
         ip text NOT NULL,
         adapter text NOT NULL,
         first_seen timestamptz NOT NULL,
         last_seen timestamptz NOT NULL,
         PRIMARY KEY (sensor, mac));
       CREATE INDEX quillan_devices_mac ON quillan_devices (mac);
       CREATE TABLE quillan_events (
         sensor text NOT NULL,
         sequence bigint NOT NULL,
         kind text NOT NULL,
         time timestamptz NOT NULL,
         mac text NOT NULL,
         model text NOT NULL,
         ip text NOT NULL,
         old_ip text NOT NULL,
         adapter text NOT NULL,
         old_adapter text NOT NULL,
         PRIMARY KEY (sensor, sequence));
       CREATE INDEX quillan_events_time ON quillan_events (time);)",
}};

int ReadVersion(PGconn* c, std::string& error) {
  Result exists(PQexec(c, "SELECT to_regclass('quillan_schema') IS NOT NULL"));
  if (!exists.Ok(c, error)) return -1;
  if (exists.Text(0, 0) != "t") return 0;
  Result version(PQexec(c, "SELECT max(version) FROM quillan_schema"));
  if (!version.Ok(c, error)) return -1;
  return version.Null(0, 0) ? 0 : std::stoi(version.Text(0, 0));
}

bool RefuseNewer(int version, std::string& error) {
  if (version <= kPostgresSchemaVersion) return true;
  error = "the inventory in the database was written by a newer version of quillan (schema " +
          std::to_string(version) + ")";
  return false;
}

}  // namespace

bool EnsurePostgresSchema(PGconn* c, std::string& error) {
  if (!Execute(c, "BEGIN", error)) return false;
  bool ok = Execute(c, kLock, error) &&
            Execute(c, "CREATE TABLE IF NOT EXISTS quillan_schema (version integer NOT NULL)",
                    error);
  const int version = ok ? ReadVersion(c, error) : -1;
  ok = ok && version >= 0 && RefuseNewer(version, error);
  for (int step = version; ok && step < kPostgresSchemaVersion; ++step)
    ok = Execute(c, kSteps[static_cast<std::size_t>(step)], error);
  if (ok && version < kPostgresSchemaVersion)
    ok = Execute(c, "DELETE FROM quillan_schema", error) &&
         Execute(c, "INSERT INTO quillan_schema VALUES (" +
                        std::to_string(kPostgresSchemaVersion) + ")", error);
  if (!ok) {
    std::string ignored;
    Execute(c, "ROLLBACK", ignored);
    return false;
  }
  return Execute(c, "COMMIT", error);
}

bool CheckPostgresSchema(PGconn* c, std::string& error) {
  const int version = ReadVersion(c, error);
  if (version < 0) return false;
  if (version == 0) {
    error = "the database holds no quillan inventory yet";
    return false;
  }
  return RefuseNewer(version, error);
}

}  // namespace quillan::inventory
