#include "watch_heartbeat.h"

#include <cstdlib>
#include <cstring>

namespace quillan::cli {
namespace {

constexpr inventory::Millis kMinuteMs = 60 * 1000;
// Heartbeats for changes of listening come no closer than this.
constexpr inventory::Millis kChangeBeatEveryMs = 1000;

inventory::Millis IntervalFromEnvironment() {
  const char* given = std::getenv("QUILLAN_HEARTBEAT_SECONDS");
  if (given == nullptr || *given == '\0' || std::strlen(given) > 2 ||
      std::strspn(given, "0123456789") != std::strlen(given))
    return kMinuteMs;
  const long seconds = std::strtol(given, nullptr, 10);
  return seconds >= 1 && seconds <= 60 ? seconds * 1000 : kMinuteMs;
}

}  // namespace

HeartbeatClock::HeartbeatClock(std::string sensor, inventory::Millis started)
    : sensor_(std::move(sensor)), started_(started), intervalMs_(IntervalFromEnvironment()) {}

bool HeartbeatClock::Due(inventory::Millis clock, bool changed) {
  changed_ = changed_ || changed;
  if (clock < next_ && !(changed_ && clock - last_ >= kChangeBeatEveryMs)) return false;
  next_ = clock + intervalMs_;
  last_ = clock;
  changed_ = false;
  return true;
}

inventory::HeartbeatRow HeartbeatClock::Beat(inventory::Millis time, bool running) const {
  inventory::HeartbeatRow beat;
  beat.sensor = sensor_;
  beat.time = time;
  beat.started = started_;
  beat.running = running;
  return beat;
}

}  // namespace quillan::cli
