#include "device_watch.h"

#include <algorithm>

#include "sensor_health.h"

namespace quillan::inventory {

void DeviceWatch::Add(const HeartbeatRow& beat, Millis now) {
  Sensor& s = sensors_[beat.sensor];
  const SensorStatus status = StatusOf(beat, now);
  s.listening = status != SensorStatus::kStopped && status != SensorStatus::kSilent;
  s.unheard = LostAdapters(beat);
  for (std::string& name : CarrierlessAdapters(beat)) s.unheard.push_back(std::move(name));
}

bool DeviceWatch::Watched(const std::string& sensor, const std::string& adapter) const {
  const auto it = sensors_.find(sensor);
  if (it == sensors_.end()) return true;
  const Sensor& s = it->second;
  return s.listening && std::find(s.unheard.begin(), s.unheard.end(), adapter) == s.unheard.end();
}

DeviceState DeviceWatch::Shown(const DeviceRow& row) const {
  if (row.state == DeviceState::kGone || Watched(row.sensor, row.adapter)) return row.state;
  return DeviceState::kUnwatched;
}

StateFilter SplitStateFilter(std::optional<DeviceState> wanted) {
  if (!wanted) return {};
  // Gone is shown as stored; any other stored state may be shown unwatched.
  if (*wanted == DeviceState::kGone) return {wanted, std::nullopt};
  if (*wanted == DeviceState::kUnwatched) return {std::nullopt, wanted};
  return {wanted, wanted};
}

}  // namespace quillan::inventory
