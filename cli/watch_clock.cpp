#include "watch_clock.h"

#include <time.h>

#include <cstdlib>

#include "time_input.h"

namespace quillan::cli {
namespace {

// A look this much later than due means the watcher did not run meanwhile;
// far above what a busy machine delays a thread by.
constexpr inventory::Millis kMissedLooks = 8;
// The two clocks drift apart by far less than this between looks (NTP slews
// by at most 0.5 ms a second); more is a step.
constexpr inventory::Millis kStepAtLeastMs = 1000;

}  // namespace

inventory::Millis MonotonicMillis() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<inventory::Millis>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

WatchClock::WatchClock(inventory::Millis lookEveryMs)
    : lookEveryMs_(lookEveryMs), lastClock_(MonotonicMillis()),
      lastOffset_(text::NowMillis() - lastClock_) {}

WatchClock::Look WatchClock::Next() {
  Look look;
  look.clock = MonotonicMillis();
  look.time = text::NowMillis();
  look.resumed = look.clock - lastClock_ > kMissedLooks * lookEveryMs_;
  const inventory::Millis offset = look.time - look.clock;
  if (std::llabs(offset - lastOffset_) >= kStepAtLeastMs) look.stepMs = offset - lastOffset_;
  lastClock_ = look.clock;
  lastOffset_ = offset;
  return look;
}

std::string StepText(inventory::Millis stepMs) {
  // To the nearest second: the two clocks are read a moment apart.
  const inventory::Millis seconds = (std::llabs(stepMs) + 500) / 1000;
  std::string amount;
  if (seconds >= 3600) amount += std::to_string(seconds / 3600) + "h";
  if (seconds >= 60) amount += std::to_string(seconds / 60 % 60) + "m";
  amount += std::to_string(seconds % 60) + "s";
  return std::string("the wall clock stepped ") + (stepMs > 0 ? "forward" : "back") + " by " +
         amount;
}

}  // namespace quillan::cli
