/*
 * Decides whether a device's stored state may still be shown as current. Heartbeats are folded
 * into one record per sensor, and the queries read only those records, so add the heartbeats
 * before asking about rows.
 */
#include "device_watch.h"

#include <algorithm>

#include "sensor_health.h"

namespace quillan::inventory {

void DeviceWatch::Add(const HeartbeatRow& beat, Millis now) {
  Sensor& s = sensors_[beat.sensor];
  const SensorStatus status = StatusOf(beat, now);
  s.listening = status != SensorStatus::kStopped && status != SensorStatus::kSilent;
  // Replaces the earlier beat's list, so an adapter that recovered drops out.
  s.unheard = LostAdapters(beat);
  for (std::string& name : CarrierlessAdapters(beat)) s.unheard.push_back(std::move(name));
}

bool DeviceWatch::Watched(const std::string& sensor, const std::string& adapter) const {
  const auto it = sensors_.find(sensor);
  // Without a heartbeat there is no evidence against the sensor, so its rows keep their state.
  if (it == sensors_.end()) return true;
  const Sensor& s = it->second;
  return s.listening && std::find(s.unheard.begin(), s.unheard.end(), adapter) == s.unheard.end();
}

DeviceState DeviceWatch::Shown(const DeviceRow& row) const {
  // Gone stays gone, even under a stopped sensor.
  if (row.state == DeviceState::kGone || Watched(row.sensor, row.adapter)) return row.state;
  return DeviceState::kUnwatched;
}

Unheard DeviceWatch::Where() const {
  Unheard out;
  for (const auto& [name, sensor] : sensors_) {
    if (!sensor.listening) {
      out.sensors.push_back(name);
      continue;
    }
    for (const std::string& adapter : sensor.unheard) out.adapters.emplace_back(name, adapter);
  }
  // Sorted, so that one watch always makes one statement.
  std::sort(out.sensors.begin(), out.sensors.end());
  std::sort(out.adapters.begin(), out.adapters.end());
  return out;
}

}  // namespace quillan::inventory
