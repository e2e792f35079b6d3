// Whether a device is watched now, as its sensor's latest heartbeat tells:
// readers show a device `unwatched` (unless it is gone) while its sensor is
// stopped or silent, or the adapter it was last seen on is lost or has no
// carrier. The stored state stays as it is and holds again once the sensor
// listens there; a sensor without any heartbeat (an inventory older than
// heartbeats) is taken as watching.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "inventory_rows.h"
#include "reader_queries.h"

namespace quillan::inventory {

class DeviceWatch {
 public:
  // Each sensor's latest heartbeat, judged at `now`.
  void Add(const HeartbeatRow& beat, Millis now);

  bool Watched(const std::string& sensor, const std::string& adapter) const;
  // The state a reader shows for the stored row.
  DeviceState Shown(const DeviceRow& row) const;
  // Where no sensor listens, for a store's filter (reader_queries.h): the
  // sensors that do not listen, and the unheard adapters of those that do.
  Unheard Where() const;

 private:
  struct Sensor {
    bool listening = true;              // neither stopped nor silent
    std::vector<std::string> unheard;   // adapters lost or without carrier
  };
  std::unordered_map<std::string, Sensor> sensors_;
};

}  // namespace quillan::inventory
