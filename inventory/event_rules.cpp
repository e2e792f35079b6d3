#include "event_rules.h"

#include "identify_model.h"

namespace quillan::inventory {

EventRules::EventRules(std::string sensor, RuleTimes times, const SensorState& start)
    : sensor_(std::move(sensor)), times_(times), sequence_(start.lastSequence) {
  for (const DeviceRow& row : start.devices) {
    std::uint64_t key = 0;
    std::uint32_t ip = 0;
    if (!MacKey(row.mac.c_str(), key) || !Ipv4Value(row.ip.c_str(), ip)) continue;
    Device& d = devices_[key];
    d.ip = ip;
    d.adapter = AdapterIndex(row.adapter);
    d.firstSeen = row.firstSeen;
    d.lastSeen = row.lastSeen;
    d.written = row.lastSeen;
  }
}

std::uint16_t EventRules::AdapterIndex(const std::string& name) {
  for (std::size_t i = 0; i < adapters_.size(); ++i)
    if (adapters_[i] == name) return static_cast<std::uint16_t>(i);
  adapters_.push_back(name);
  return static_cast<std::uint16_t>(adapters_.size() - 1);
}

// A new value is an event unless it is the one the device left within the
// quiet time and such a return already made an event within it.
EventRules::Verdict EventRules::Change(std::uint32_t& current, std::uint32_t next, Past& past,
                                       Millis& flipEvent, Millis now) const {
  if (next == current) return Verdict::kSame;
  const bool flipBack = past.known && past.value == next && now - past.left <= times_.quietAfter;
  past = Past{current, now, true};
  current = next;
  if (!flipBack) return Verdict::kEvent;
  if (flipEvent != 0 && now - flipEvent <= times_.quietAfter) return Verdict::kDamped;
  flipEvent = now;
  return Verdict::kEvent;
}

DeviceRow EventRules::Row(std::uint64_t key, const Device& d) const {
  const std::string mac = MacText(key);
  return DeviceRow{sensor_, mac, IdentifyModel(mac.c_str()), Ipv4Text(d.ip),
                   adapters_[d.adapter], d.firstSeen, d.lastSeen};
}

void EventRules::AddEvent(EventKind kind, std::uint64_t key, const Device& d, Millis time,
                          std::string oldIp, std::string oldAdapter, InventoryChange& change) {
  const DeviceRow row = Row(key, d);
  change.events.push_back(EventRow{++sequence_, sensor_, kind, time, row.mac, row.model, row.ip,
                                   std::move(oldIp), row.adapter, std::move(oldAdapter), ""});
}

void EventRules::See(const Sighting& s, InventoryChange& change) {
  std::uint64_t key = 0;
  std::uint32_t ip = 0;
  if (!MacKey(s.mac, key) || !Ipv4Value(s.ip, ip)) return;
  const std::uint16_t adapter = AdapterIndex(s.adapter);
  auto [it, inserted] = devices_.try_emplace(key);
  Device& d = it->second;
  if (inserted) {
    d.ip = ip;
    d.adapter = adapter;
    d.firstSeen = d.lastSeen = d.written = s.time;
    AddEvent(EventKind::kNew, key, d, s.time, "", "", change);
    change.devices.push_back(Row(key, d));
    return;
  }
  if (s.time < d.lastSeen) return;  // a late frame tells nothing new
  const bool back = s.time - d.lastSeen > times_.quietAfter;
  d.lastSeen = s.time;
  const std::uint32_t oldIp = d.ip;
  std::uint32_t adapterValue = d.adapter;
  const std::uint16_t oldAdapter = d.adapter;
  const Verdict ipVerdict = Change(d.ip, ip, d.pastIp, d.flipIpEvent, s.time);
  const Verdict adapterVerdict =
      Change(adapterValue, adapter, d.pastAdapter, d.flipAdapterEvent, s.time);
  d.adapter = static_cast<std::uint16_t>(adapterValue);
  bool event = false;
  if (back) {
    AddEvent(EventKind::kBack, key, d, s.time, "", "", change);
    event = true;
  }
  if (ipVerdict == Verdict::kEvent) {
    AddEvent(EventKind::kIpChanged, key, d, s.time, Ipv4Text(oldIp), "", change);
    event = true;
  }
  if (adapterVerdict == Verdict::kEvent) {
    AddEvent(EventKind::kMoved, key, d, s.time, "", adapters_[oldAdapter], change);
    event = true;
  }
  if (ipVerdict == Verdict::kDamped || adapterVerdict == Verdict::kDamped) d.dirty = true;
  if (event) {
    change.devices.push_back(Row(key, d));
    d.dirty = false;
    d.written = s.time;
  } else if (s.time - d.written >= times_.touchEvery) {
    if (d.dirty)
      change.devices.push_back(Row(key, d));
    else
      change.touches.push_back(LastSeenTouch{sensor_, MacText(key), s.time});
    d.dirty = false;
    d.written = s.time;
  }
}

}  // namespace quillan::inventory
