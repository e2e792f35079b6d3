#include "event_rules.h"

#include <algorithm>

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
    d.vlan = static_cast<std::uint16_t>(row.vlan);
    d.firstSeen = row.firstSeen;
    d.lastSeen = row.lastSeen;
    d.written = row.lastSeen;
    d.gone = row.state == DeviceState::kGone;
    // A conflict or a flapping spell is only known while watched: a restart
    // begins without them, and the first sweep says so in the row.
    d.stale = row.state == DeviceState::kConflict || row.state == DeviceState::kFlapping ||
              row.changes != 0;
  }
}

std::uint16_t EventRules::AdapterIndex(const std::string& name) {
  for (std::size_t i = 0; i < adapters_.size(); ++i)
    if (adapters_[i] == name) return static_cast<std::uint16_t>(i);
  adapters_.push_back(name);
  listeningSince_.push_back(-1);
  return static_cast<std::uint16_t>(adapters_.size() - 1);
}

void EventRules::Listening(const std::string& adapter, Millis now) {
  listeningSince_[AdapterIndex(adapter)] = now;
}

void EventRules::Deaf(const std::string& adapter) { listeningSince_[AdapterIndex(adapter)] = -1; }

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
  const DeviceState state = d.gone         ? DeviceState::kGone
                            : d.inConflict ? DeviceState::kConflict
                            : d.flapping   ? DeviceState::kFlapping
                                           : DeviceState::kOnline;
  return DeviceRow{sensor_,     mac,         IdentifyModel(mac.c_str()), Ipv4Text(d.ip),
                   adapters_[d.adapter], d.firstSeen, d.lastSeen, state,
                   d.flapping ? d.changes : 0, d.vlan};
}

void EventRules::AddEvent(EventKind kind, std::uint64_t key, const Device& d, Millis time,
                          std::string oldIp, std::string oldAdapter, InventoryChange& change) {
  const DeviceRow row = Row(key, d);
  change.events.push_back(EventRow{++sequence_, sensor_, kind, time, row.mac, row.model, row.ip,
                                   std::move(oldIp), row.adapter, std::move(oldAdapter), "", 0,
                                   row.vlan});
}

bool EventRules::ClaimIp(std::uint32_t ip, std::uint64_t key, Millis now, std::uint64_t& other) {
  std::vector<Claim>& claims = claims_[ip];
  bool found = false, mine = false;
  for (Claim& c : claims) {
    if (c.key == key) {
      c.time = now;
      mine = true;
    } else if (!found && now - c.time <= times_.quietAfter) {
      other = c.key;
      found = true;
    }
  }
  if (!mine) claims.push_back(Claim{key, now});
  return found;
}

void EventRules::DropClaim(std::uint32_t ip, std::uint64_t key) {
  const auto it = claims_.find(ip);
  if (it == claims_.end()) return;
  std::erase_if(it->second, [key](const Claim& c) { return c.key == key; });
  if (it->second.empty()) claims_.erase(it);
}

bool EventRules::Claimed(std::uint32_t ip, std::uint64_t key, Millis now) const {
  const auto it = claims_.find(ip);
  if (it == claims_.end()) return false;
  for (const Claim& c : it->second)
    if (c.key == key) return now - c.time <= times_.quietAfter;
  return false;
}

// 0.0.0.0 is a probe's, not a claim: many devices ask with it at once.
void EventRules::CheckConflict(std::uint64_t key, Device& d, Millis now, InventoryChange& change,
                               bool& event) {
  std::uint64_t otherKey = 0;
  if (d.ip == 0 || !ClaimIp(d.ip, key, now, otherKey)) return;
  Device& other = devices_[otherKey];
  const bool known = d.inConflict && d.conflictWith == otherKey &&
                     now - d.conflictEvent <= times_.quietAfter;
  d.inConflict = other.inConflict = true;
  d.conflictWith = otherKey;
  other.conflictWith = key;
  if (known) return;
  d.conflictEvent = other.conflictEvent = now;
  AddEvent(EventKind::kIpConflict, key, d, now, "", "", change);
  change.events.back().otherMac = MacText(otherKey);
  change.devices.push_back(Row(otherKey, other));
  event = true;
}

void EventRules::See(const Sighting& s, InventoryChange& change) {
  const std::uint64_t key = s.mac;
  const std::uint32_t ip = s.ip;
  const std::uint16_t adapter = AdapterIndex(s.adapter);
  auto [it, inserted] = devices_.try_emplace(key);
  Device& d = it->second;
  if (inserted) {
    d.ip = ip;
    d.adapter = adapter;
    d.vlan = s.vlan;
    d.firstSeen = d.lastSeen = d.written = s.time;
    AddEvent(EventKind::kNew, key, d, s.time, "", "", change);
    bool ignored = false;
    CheckConflict(key, d, s.time, change, ignored);
    change.devices.push_back(Row(key, d));
    return;
  }
  if (s.time < d.lastSeen) return;  // a late frame tells nothing new
  const bool back = d.gone || s.time - d.lastSeen > times_.quietAfter;
  d.gone = false;
  d.lastSeen = s.time;
  const std::uint32_t oldIp = d.ip;
  // Another VLAN is another place, as another adapter is: the two are
  // judged as one value.
  std::uint32_t adapterValue = std::uint32_t{d.vlan} << 16 | d.adapter;
  const std::uint16_t oldAdapter = d.adapter;
  const Verdict ipVerdict = Change(d.ip, ip, d.pastIp, d.flipIpEvent, s.time);
  const Verdict adapterVerdict = Change(adapterValue, std::uint32_t{s.vlan} << 16 | adapter,
                                        d.pastAdapter, d.flipAdapterEvent, s.time);
  d.adapter = static_cast<std::uint16_t>(adapterValue);
  d.vlan = static_cast<std::uint16_t>(adapterValue >> 16);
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
  if (ipVerdict != Verdict::kSame || adapterVerdict != Verdict::kSame) {
    d.lastChange = s.time;
    ++d.changes;
  }
  const bool damped = ipVerdict == Verdict::kDamped || adapterVerdict == Verdict::kDamped;
  if (damped && !d.flapping) {
    // The change, its return and this one.
    d.flapping = true;
    d.changes = 3;
    AddEvent(EventKind::kFlapping, key, d, s.time,
             ipVerdict == Verdict::kDamped ? Ipv4Text(oldIp) : "",
             adapterVerdict == Verdict::kDamped ? adapters_[oldAdapter] : "", change);
    event = true;
  }
  if (ip != oldIp) DropClaim(oldIp, key);
  CheckConflict(key, d, s.time, change, event);
  if (damped) d.dirty = true;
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

void EventRules::Sweep(Millis now, InventoryChange& change) {
  for (auto& [key, d] : devices_) {
    bool rewrite = d.stale;
    d.stale = false;
    if (d.inConflict &&
        (!Claimed(d.ip, key, now) || !Claimed(d.ip, d.conflictWith, now))) {
      d.inConflict = false;
      rewrite = true;
    }
    if (d.flapping && now - d.lastChange > times_.quietAfter) {
      d.flapping = false;
      rewrite = true;
    }
    if (!d.flapping) d.changes = 0;
    const Millis since = listeningSince_[d.adapter];
    if (!d.gone && since >= 0 && now - std::max(d.lastSeen, since) > times_.quietAfter) {
      d.gone = true;
      AddEvent(EventKind::kGone, key, d, now, "", "", change);
      change.events.back().silentSince = d.lastSeen;
      rewrite = true;
    }
    if (rewrite) {
      change.devices.push_back(Row(key, d));
      d.dirty = false;
    }
  }
}

}  // namespace quillan::inventory
