#include "sensor_claim.h"

#include <vector>

#include "postgres_result.h"

namespace quillan::inventory {

const char kSensorClaimsTable[] =
    "CREATE TABLE quillan_sensor_claims (sensor text PRIMARY KEY, holder text NOT NULL, "
    "host text NOT NULL, heard_at timestamptz NOT NULL);";

namespace {

PGresult* Run(PGconn* c, const char* sql, const std::vector<std::string>& parameters) {
  std::vector<const char*> values;
  for (const std::string& p : parameters) values.push_back(p.c_str());
  return PQexecParams(c, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                      nullptr, 0);
}

ClaimOutcome Decide(PGconn* c, const SensorClaim& claim, std::string& said,
                    std::string& error) {
  const std::vector<std::string> mine{claim.sensor, claim.holder, claim.host};
  if (!Result(Run(c,
                  "INSERT INTO quillan_sensor_claims VALUES ($1, $2, $3, now()) "
                  "ON CONFLICT (sensor) DO NOTHING",
                  mine))
           .Ok(c, error))
    return ClaimOutcome::kFailed;
  const std::string silence = std::to_string(
      std::chrono::duration_cast<std::chrono::seconds>(kClaimSilence).count());
  Result r(Run(c,
               "SELECT holder, host, to_char(heard_at AT TIME ZONE 'UTC', "
               "'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), heard_at < now() - "
               "make_interval(secs => $2::double precision) "
               "FROM quillan_sensor_claims WHERE sensor = $1 FOR UPDATE",
               {claim.sensor, silence}));
  if (!r.Ok(c, error)) return ClaimOutcome::kFailed;
  if (r.Rows() != 1) {
    error = "the claim of the sensor name " + claim.sensor + " vanished";
    return ClaimOutcome::kFailed;
  }
  const bool same =
      r.Text(0, 0) == claim.holder || (!claim.former.empty() && r.Text(0, 0) == claim.former);
  const bool silent = r.Text(0, 3) == "t";
  said = "the watcher " + r.Text(0, 0) + " on host " + r.Text(0, 1) + ", last heard " +
         r.Text(0, 2);
  if (!same && !silent) return ClaimOutcome::kRefused;
  if (!Result(Run(c,
                  "UPDATE quillan_sensor_claims SET holder = $2, host = $3, heard_at = now() "
                  "WHERE sensor = $1",
                  mine))
           .Ok(c, error))
    return ClaimOutcome::kFailed;
  return same ? ClaimOutcome::kHeld : ClaimOutcome::kTakenOver;
}

}  // namespace

ClaimOutcome ClaimSensor(PGconn* c, const SensorClaim& claim, std::string& said,
                         std::string& error) {
  if (!Execute(c, "BEGIN", error)) return ClaimOutcome::kFailed;
  const ClaimOutcome outcome = Decide(c, claim, said, error);
  std::string ignored;
  if (outcome == ClaimOutcome::kFailed || outcome == ClaimOutcome::kRefused)
    Execute(c, "ROLLBACK", ignored);
  else if (!Execute(c, "COMMIT", error))
    return ClaimOutcome::kFailed;
  return outcome;
}

bool ReleaseSensor(PGconn* c, const SensorClaim& claim, std::string& error) {
  return Result(Run(c, "DELETE FROM quillan_sensor_claims WHERE sensor = $1 AND holder = $2",
                    {claim.sensor, claim.holder}))
      .Ok(c, error);
}

}  // namespace quillan::inventory
