// Ctrl-C and SIGTERM end a scan cleanly. They are blocked in the calling
// thread, and so in the worker that it starts afterwards, and taken
// synchronously: the stop then goes through the scan session's lock like any
// other.
#pragma once

#include <signal.h>

namespace quillan::cli {

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Waits for SIGINT or SIGTERM, at most `seconds` when that is above 0.
  // Returns the signal, or 0 when the time ran out.
  int Wait(double seconds);

 private:
  sigset_t stopSet_;
  sigset_t previous_;
};

}  // namespace quillan::cli
