// A sensor name belongs to one watcher at a time: events are numbered per
// sensor, and two watchers numbering one name from 1 would each drop the
// other's events as already stored. The first watcher claims the name in the
// database; its holder (an id given by its host and its spool's path, and
// its host name) survives restarts of the same host and spool, and a spool
// set aside and made anew at the same path. A claim whose holder has been
// silent for `kClaimSilence` may be taken over.
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <string>

namespace quillan::inventory {

// A holder renews its claim every `kClaimRenewal` while the database
// answers; one silent for `kClaimSilence` is taken to be gone.
inline constexpr std::chrono::minutes kClaimSilence{10};
inline constexpr std::chrono::minutes kClaimRenewal{1};

struct SensorClaim {
  std::string sensor;
  std::string holder;
  std::string host;
  // The id this watcher held its claims by before (the random id kept in
  // its spool by earlier versions); empty: none. A claim held by it is this
  // watcher's own, and passes to `holder`.
  std::string former;
};

enum class ClaimOutcome { kHeld, kTakenOver, kRefused, kFailed };

// Claims or renews in one transaction. `said` names the other holder for
// kTakenOver and kRefused; `error` the fault for kFailed.
ClaimOutcome ClaimSensor(PGconn* c, const SensorClaim& claim, std::string& said,
                         std::string& error);

// Lets the name go, if `claim`'s holder still holds it.
bool ReleaseSensor(PGconn* c, const SensorClaim& claim, std::string& error);

// The claims table, made with the schema.
extern const char kSensorClaimsTable[];

}  // namespace quillan::inventory
