// When a watcher writes its heartbeat: at its start, then once a minute while
// it runs, and at its stop. QUILLAN_HEARTBEAT_SECONDS, a whole number of
// seconds from 1 to 60, makes the minute shorter (tests do).
#pragma once

#include <string>

#include "inventory_rows.h"

namespace quillan::cli {

class HeartbeatClock {
 public:
  HeartbeatClock(std::string sensor, inventory::Millis started);

  // True when a running heartbeat is due at `clock` (monotonic; the first
  // at once).
  bool Due(inventory::Millis clock);
  // A heartbeat with the watcher's own part filled in, stamped `time` (wall).
  inventory::HeartbeatRow Beat(inventory::Millis time, bool running) const;
  inventory::Millis IntervalMs() const { return intervalMs_; }

 private:
  std::string sensor_;
  inventory::Millis started_;
  inventory::Millis intervalMs_;
  inventory::Millis next_ = 0;
};

}  // namespace quillan::cli
