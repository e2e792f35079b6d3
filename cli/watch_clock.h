// The watcher's two clocks, read together at each of its looks: the
// monotonic clock, which judges time (silence, sweeps, heartbeats), and the
// wall clock, which stamps rows and events. Between two looks it notices
// what the monotonic clock alone cannot tell: that the watcher did not run
// (suspended: SIGSTOP, a paused machine), and that the wall clock stepped.
#pragma once

#include <cstdint>
#include <string>

#include "inventory_rows.h"

namespace quillan::cli {

// The monotonic clock in milliseconds (CLOCK_MONOTONIC).
inventory::Millis MonotonicMillis();

class WatchClock {
 public:
  // `lookEveryMs`: how often the watcher looks; a gap far longer than that
  // is time it did not run.
  explicit WatchClock(inventory::Millis lookEveryMs);

  struct Look {
    inventory::Millis clock = 0;   // monotonic
    inventory::Millis time = 0;    // wall
    bool resumed = false;          // it did not run since the last look
    inventory::Millis stepMs = 0;  // how far the wall clock stepped (0: it did not)
  };
  Look Next();

 private:
  inventory::Millis lookEveryMs_;
  inventory::Millis lastClock_;
  inventory::Millis lastOffset_;  // wall minus monotonic
};

// "the wall clock stepped forward by 15m0s": for standard error.
std::string StepText(inventory::Millis stepMs);

}  // namespace quillan::cli
