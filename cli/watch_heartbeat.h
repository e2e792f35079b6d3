// When a watcher writes its heartbeat: at its start, then once a minute while
// it runs, and at its stop; and soon after its listening changed (an adapter
// lost or back, a carrier), at most one a second. QUILLAN_HEARTBEAT_SECONDS,
// a whole number of seconds from 1 to 60, makes the minute shorter (tests
// do).
#pragma once

#include <string>

#include "inventory_rows.h"

namespace quillan::cli {

class HeartbeatClock {
 public:
  HeartbeatClock(std::string sensor, inventory::Millis started);

  // True when a running heartbeat is due at `clock` (monotonic; the first
  // at once). `changed`: listening changed since the last look.
  bool Due(inventory::Millis clock, bool changed = false);
  // A heartbeat with the watcher's own part filled in, stamped `time` (wall).
  inventory::HeartbeatRow Beat(inventory::Millis time, bool running) const;
  inventory::Millis IntervalMs() const { return intervalMs_; }

 private:
  std::string sensor_;
  inventory::Millis started_;
  inventory::Millis intervalMs_;
  inventory::Millis next_ = 0;
  inventory::Millis last_ = 0;
  bool changed_ = false;  // listening changed since the last heartbeat
};

}  // namespace quillan::cli
