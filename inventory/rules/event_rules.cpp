#include "event_rules.h"

#include <algorithm>
#include <limits>

#include "identify_model.h"

namespace quillan::inventory {
namespace {

// Before any sighting: further back than any quiet time reaches.
constexpr Millis kNever = std::numeric_limits<Millis>::min() / 4;

}  // namespace

EventRules::EventRules(std::string sensor, RuleTimes times, const SensorState& start,
                       Millis clock)
    : sensor_(std::move(sensor)), times_(times), sequence_(start.lastSequence) {
  for (const DeviceRow& row : start.devices) {
    std::uint64_t key = 0;
    std::uint32_t ip = 0;
    // An empty IP: a device heard over IPv6 alone.
    if (!MacKey(row.mac.c_str(), key) || (!row.ip.empty() && !Ipv4Value(row.ip.c_str(), ip)))
      continue;
    Device& d = devices_[key];
    d.ip = ip;
    d.ipKnown = !row.ip.empty();
    d.adapter = AdapterIndex(row.adapter);
    d.vlan = static_cast<std::uint16_t>(row.vlan);
    d.firstSeen = row.firstSeen;
    d.lastSeen = row.lastSeen;
    d.heard = kNever;
    d.written = clock;
    d.gone = row.state == DeviceState::kGone;
    // A flapping spell or a conflict goes on from this start, as if seen
    // now, so that its end is said; a row counts changes only while its
    // device flaps (a conflict's row shows both).
    if (row.changes != 0) {
      d.flapping = true;
      d.changes = row.changes;
      d.lastChange = clock;
    }
    // A conflict stored of a device without IPv4 was over an IPv6 address,
    // which this start does not know: its row says online at the next write.
    if (row.state == DeviceState::kConflict && ip == 0) d.dirty = true;
    if (row.state == DeviceState::kConflict && ip != 0) {
      ClaimIp(key, d, clock);
      const auto known = conflicts_.find(ClaimPlace(d));
      Conflict& conflict = known != conflicts_.end() ? known->second : Begin(ClaimPlace(d), key);
      conflict.members.push_back(key);
      d.inConflict = true;
      d.joined = conflict.id;
    }
  }
}

std::uint16_t EventRules::AdapterIndex(const std::string& name) {
  for (std::size_t i = 0; i < adapters_.size(); ++i)
    if (adapters_[i] == name) return static_cast<std::uint16_t>(i);
  adapters_.push_back(name);
  listeningSince_.push_back(-1);
  return static_cast<std::uint16_t>(adapters_.size() - 1);
}

void EventRules::Listening(const std::string& adapter, Millis clock) {
  listeningSince_[AdapterIndex(adapter)] = clock;
}

void EventRules::Deaf(const std::string& adapter) { listeningSince_[AdapterIndex(adapter)] = -1; }

void EventRules::Resumed(Millis clock) {
  for (Millis& since : listeningSince_)
    if (since >= 0) since = clock;
}

// A new value is an event unless it is the one the device left within the
// quiet time and such a return already made an event within it.
EventRules::Verdict EventRules::Change(std::uint32_t& current, std::uint32_t next, Past& past,
                                       Millis& flipEvent, Millis now) const {
  if (next == current) return Verdict::kSame;
  const bool flipBack = past.known && past.value == next && now - past.left <= times_.quietAfter;
  past = Past{now, current, true};
  current = next;
  if (!flipBack) return Verdict::kEvent;
  if (flipEvent != 0 && now - flipEvent <= times_.quietAfter) return Verdict::kDamped;
  flipEvent = now;
  return Verdict::kEvent;
}

DeviceRow EventRules::Row(std::uint64_t key, const Device& d) const {
  const std::string mac = MacText(key);
  const DeviceState state = d.gone                                  ? DeviceState::kGone
                            : d.inConflict || d.ipv6Conflicts != 0 ? DeviceState::kConflict
                            : d.flapping                            ? DeviceState::kFlapping
                                                                    : DeviceState::kOnline;
  return DeviceRow{sensor_,     mac,         IdentifyModel(mac.c_str()),
                   d.ipKnown ? Ipv4Text(d.ip) : std::string(),
                   adapters_[d.adapter], d.firstSeen, d.lastSeen, state,
                   d.flapping ? d.changes : 0, d.vlan};
}

EventRow& EventRules::AddEvent(EventKind kind, std::uint64_t key, const Device& d, Millis time,
                               InventoryChange& change) {
  const DeviceRow row = Row(key, d);
  change.events.push_back(EventRow{++sequence_, sensor_, kind, time, row.mac, row.model, row.ip,
                                   "", row.adapter, "", "", 0, row.vlan});
  return change.events.back();
}

EventRules::IpClaims& EventRules::ClaimIp(std::uint64_t key, Device& d, Millis now) {
  IpClaims& c = claims_[ClaimPlace(d)];
  if (d.claims) {
    c.claims[d.claimSlot].time = now;
  } else {
    d.claimSlot = static_cast<std::uint32_t>(c.claims.size());
    c.claims.push_back(Claim{key, now});
    d.claims = true;
  }
  if (c.latest.key != 0 && c.latest.key != key) c.other = c.latest;
  c.latest = Claim{key, now};
  return c;
}

// The device no longer claims the IP at `place` (it took another, or went
// to another adapter or VLAN): it leaves the conflict there, and the two
// latest claims there are found again without it.
void EventRules::DropClaim(std::uint64_t key, Device& d, std::uint64_t place) {
  if (!d.claims) return;
  d.claims = false;
  if (d.inConflict) {
    d.inConflict = false;
    conflicts_[place].lastLeft = key;
  }
  const auto it = claims_.find(place);
  if (it == claims_.end()) return;
  IpClaims& c = it->second;
  const Claim moved = c.claims.back();
  c.claims[d.claimSlot] = moved;
  devices_[moved.key].claimSlot = d.claimSlot;
  c.claims.pop_back();
  if (c.latest.key == key || c.other.key == key) {
    c.latest = c.other = Claim{};
    for (const Claim& claim : c.claims)
      if (claim.time >= c.latest.time || c.latest.key == 0) c.latest = claim;
    for (const Claim& claim : c.claims)
      if (claim.key != c.latest.key && (claim.time >= c.other.time || c.other.key == 0))
        c.other = claim;
  }
  if (c.claims.empty() && conflicts_.find(place) == conflicts_.end()) claims_.erase(it);
}

EventRules::Conflict& EventRules::Begin(std::uint64_t place, std::uint64_t first) {
  Conflict& conflict = conflicts_[place];
  conflict.id = ++conflictsBegun_;
  conflict.first = first;
  return conflict;
}

// A MAC that left the conflict's IP and claims it again rejoins in silence:
// the conflict named it already.
void EventRules::Join(std::uint64_t key, Device& d, Conflict& conflict, Millis time,
                      InventoryChange& change) {
  d.inConflict = true;
  if (d.joined == conflict.id) return;
  d.joined = conflict.id;
  conflict.members.push_back(key);
  AddEvent(EventKind::kIpConflict, key, d, time, change).otherMac = MacText(conflict.first);
}

// 0.0.0.0 is a probe's, not a claim: many devices ask with it at once.
bool EventRules::CheckConflict(std::uint64_t key, Device& d, Millis now, Millis time,
                               InventoryChange& change) {
  if (d.ip == 0) return false;
  const IpClaims& c = ClaimIp(key, d, now);
  if (c.other.key == 0 || now - c.other.time > times_.quietAfter || d.inConflict) return false;
  const auto known = conflicts_.find(ClaimPlace(d));
  Conflict* conflict = known != conflicts_.end() ? &known->second : nullptr;
  if (conflict == nullptr) {
    conflict = &Begin(ClaimPlace(d), c.other.key);
    Device& first = devices_[c.other.key];
    first.inConflict = true;
    first.joined = conflict->id;
    conflict->members.push_back(c.other.key);
    change.devices.push_back(Row(c.other.key, first));
    first.dirty = false;
  }
  Join(key, d, *conflict, time, change);
  return true;
}

// A conflict lasts while two MACs claimed its IP within the quiet time.
void EventRules::EndConflicts(Millis now, Millis time, InventoryChange& change) {
  for (auto it = conflicts_.begin(); it != conflicts_.end();) {
    const std::uint64_t place = it->first;
    Conflict& conflict = it->second;
    const auto claimsAt = claims_.find(place);
    const Claim latest = claimsAt != claims_.end() ? claimsAt->second.latest : Claim{};
    const Claim other = claimsAt != claims_.end() ? claimsAt->second.other : Claim{};
    if (other.key != 0 && now - other.time <= times_.quietAfter) {
      ++it;
      continue;
    }
    // Said by the MAC that kept the IP, naming the one that fell silent or left.
    const std::uint64_t keeper = latest.key != 0 ? latest.key : conflict.lastLeft;
    const std::uint64_t silent = other.key != 0 ? other.key : conflict.lastLeft;
    if (keeper != 0) {
      EventRow& e = AddEvent(EventKind::kIpConflictEnded, keeper, devices_[keeper], time, change);
      e.ip = Ipv4Text(PlaceIp(place));
      if (silent != keeper && silent != 0) e.otherMac = MacText(silent);
    }
    for (const std::uint64_t key : conflict.members) {
      Device& m = devices_[key];
      if (!m.inConflict || ClaimPlace(m) != place) continue;
      m.inConflict = false;
      change.devices.push_back(Row(key, m));
      m.dirty = false;
    }
    it = conflicts_.erase(it);
    if (claimsAt != claims_.end() && claimsAt->second.claims.empty()) claims_.erase(claimsAt);
  }
}

void EventRules::See(const Sighting& s, InventoryChange& change) {
  const std::uint64_t key = s.mac;
  const std::uint16_t adapter = AdapterIndex(s.adapter);
  auto [it, inserted] = devices_.try_emplace(key);
  Device& d = it->second;
  if (inserted) {
    d.ip = s.ip;
    d.ipKnown = s.claim == NeighbourClaim::kNone;
    d.adapter = adapter;
    d.vlan = s.vlan;
    d.firstSeen = d.lastSeen = s.time;
    d.heard = d.written = s.clock;
    AddEvent(EventKind::kNew, key, d, s.time, change);
    CheckConflict(key, d, s.clock, s.time, change);
    if (s.claim != NeighbourClaim::kNone) SeeIpv6(key, d, s, change);
    change.devices.push_back(Row(key, d));
    return;
  }
  // Only a device said gone comes back: silence that was not listened to,
  // or that ended before a sweep found it, is no absence.
  const bool back = d.gone;
  d.gone = false;
  d.lastSeen = s.time;
  d.heard = s.clock;
  // A frame without IPv4 leaves the IP as it is; the first IPv4 of a device
  // heard over IPv6 alone is no change of it.
  const bool ipv4 = s.claim == NeighbourClaim::kNone;
  const bool firstIp = ipv4 && !d.ipKnown;
  if (firstIp) {
    d.ip = s.ip;
    d.ipKnown = true;
  }
  const std::uint32_t seenIp = ipv4 ? s.ip : d.ip;
  const std::uint32_t oldIp = d.ip;
  const std::uint64_t oldPlace = ClaimPlace(d);
  // Another VLAN is another place, as another adapter is: the two are
  // judged as one value.
  std::uint32_t adapterValue = std::uint32_t{d.vlan} << 16 | d.adapter;
  const std::uint16_t oldAdapter = d.adapter;
  const Verdict ipVerdict = Change(d.ip, seenIp, d.pastIp, d.flipIpEvent, s.clock);
  const Verdict adapterVerdict = Change(adapterValue, std::uint32_t{s.vlan} << 16 | adapter,
                                        d.pastAdapter, d.flipAdapterEvent, s.clock);
  d.adapter = static_cast<std::uint16_t>(adapterValue);
  d.vlan = static_cast<std::uint16_t>(adapterValue >> 16);
  if (ClaimPlace(d) != oldPlace) DropClaim(key, d, oldPlace);
  bool event = firstIp;
  if (back) {
    AddEvent(EventKind::kBack, key, d, s.time, change);
    event = true;
  }
  if (ipVerdict == Verdict::kEvent) {
    AddEvent(EventKind::kIpChanged, key, d, s.time, change).oldIp = Ipv4Text(oldIp);
    event = true;
  }
  if (adapterVerdict == Verdict::kEvent) {
    AddEvent(EventKind::kMoved, key, d, s.time, change).oldAdapter = adapters_[oldAdapter];
    event = true;
  }
  if (ipVerdict != Verdict::kSame || adapterVerdict != Verdict::kSame) {
    d.lastChange = s.clock;
    ++d.changes;
  }
  const bool damped = ipVerdict == Verdict::kDamped || adapterVerdict == Verdict::kDamped;
  if (damped && !d.flapping) {
    // The change, its return and this one.
    d.flapping = true;
    d.changes = 3;
    EventRow& e = AddEvent(EventKind::kFlapping, key, d, s.time, change);
    if (ipVerdict == Verdict::kDamped) e.oldIp = Ipv4Text(oldIp);
    if (adapterVerdict == Verdict::kDamped) e.oldAdapter = adapters_[oldAdapter];
    event = true;
  }
  if (CheckConflict(key, d, s.clock, s.time, change)) event = true;
  if (s.claim != NeighbourClaim::kNone && SeeIpv6(key, d, s, change)) event = true;
  if (damped) d.dirty = true;
  if (event) {
    change.devices.push_back(Row(key, d));
    d.dirty = false;
    d.written = s.clock;
  } else if (s.clock - d.written >= times_.touchEvery) {
    if (d.dirty)
      change.devices.push_back(Row(key, d));
    else
      change.touches.push_back(LastSeenTouch{sensor_, MacText(key), s.time});
    d.dirty = false;
    d.written = s.clock;
  }
}

Ipv6AddressRow EventRules::AddressRow(std::uint64_t key, const Address& a) const {
  return Ipv6AddressRow{sensor_,
                        MacText(key),
                        Ipv6Text(a.bytes),
                        IsLinkLocal(a.bytes) ? Ipv6Scope::kLinkLocal : Ipv6Scope::kGlobal,
                        a.firstSeen,
                        a.lastSeen};
}

// A new address is written at once; one seen again at the touch pace, as a
// device's last-seen time is.
bool EventRules::SeeIpv6(std::uint64_t key, Device& d, const Sighting& s,
                         InventoryChange& change) {
  auto a = std::find_if(d.ipv6.begin(), d.ipv6.end(),
                        [&](const Address& known) { return known.bytes == s.ipv6; });
  if (a == d.ipv6.end()) {
    d.ipv6.push_back(Address{s.ipv6, s.time, s.time, s.clock, s.clock});
    change.ipv6.push_back(AddressRow(key, d.ipv6.back()));
  } else {
    a->lastSeen = s.time;
    a->heard = s.clock;
    if (s.clock - a->written >= times_.touchEvery) {
      a->written = s.clock;
      change.ipv6.push_back(AddressRow(key, *a));
    }
  }
  return CheckIpv6Conflict(key, d, s.ipv6, s.clock, s.time, change);
}

// As CheckConflict, for one IPv6 address on the device's adapter and VLAN:
// an advertisement, a solicitation or a duplicate-address probe for an
// address that another MAC claimed there within the quiet time.
bool EventRules::CheckIpv6Conflict(std::uint64_t key, Device& d, const Ipv6Bytes& address,
                                   Millis now, Millis time, InventoryChange& change) {
  const Ipv6Place place{std::uint32_t{d.adapter} << 16 | d.vlan, address};
  Ipv6Claims& c = ipv6Claims_[place];
  if (c.latest.key != 0 && c.latest.key != key) c.other = c.latest;
  c.latest = Claim{key, now};
  if (c.other.key == 0 || now - c.other.time > times_.quietAfter) return false;
  if (c.first == 0) {
    c.first = c.other.key;
    c.members.push_back(c.first);
    ipv6Conflicts_.insert(place);
    Device& first = devices_[c.first];
    ++first.ipv6Conflicts;
    change.devices.push_back(Row(c.first, first));
    first.dirty = false;
  }
  if (std::find(c.members.begin(), c.members.end(), key) != c.members.end()) return false;
  c.members.push_back(key);
  ++d.ipv6Conflicts;
  EventRow& e = AddEvent(EventKind::kIpConflict, key, d, time, change);
  e.ip = Ipv6Text(address);
  e.otherMac = MacText(c.first);
  return true;
}

// A conflict over an IPv6 address lasts while two MACs claimed it within
// the quiet time; its end is said by the MAC that kept it.
void EventRules::EndIpv6Conflicts(Millis now, Millis time, InventoryChange& change) {
  for (auto it = ipv6Conflicts_.begin(); it != ipv6Conflicts_.end();) {
    Ipv6Claims& c = ipv6Claims_[*it];
    if (c.other.key != 0 && now - c.other.time <= times_.quietAfter) {
      ++it;
      continue;
    }
    EventRow& e = AddEvent(EventKind::kIpConflictEnded, c.latest.key, devices_[c.latest.key], time,
                           change);
    e.ip = Ipv6Text(it->second);
    if (c.other.key != 0 && c.other.key != c.latest.key) e.otherMac = MacText(c.other.key);
    for (const std::uint64_t member : c.members) {
      Device& m = devices_[member];
      if (m.ipv6Conflicts != 0) --m.ipv6Conflicts;
      change.devices.push_back(Row(member, m));
      m.dirty = false;
    }
    c.first = 0;
    c.members.clear();
    it = ipv6Conflicts_.erase(it);
  }
}

void EventRules::ForgetIpv6Claims(Millis now) {
  constexpr int kPerSweep = 256;
  auto it = ipv6Claims_.lower_bound(forgetFrom_);
  for (int n = 0; n < kPerSweep && !ipv6Claims_.empty(); ++n) {
    if (it == ipv6Claims_.end()) it = ipv6Claims_.begin();
    const Ipv6Claims& c = it->second;
    if (c.first == 0 && now - c.latest.time > times_.quietAfter)
      it = ipv6Claims_.erase(it);
    else
      ++it;
  }
  if (it != ipv6Claims_.end()) forgetFrom_ = it->first;
}

void EventRules::Sweep(Millis clock, Millis time, InventoryChange& change) {
  EndConflicts(clock, time, change);
  EndIpv6Conflicts(clock, time, change);
  ForgetIpv6Claims(clock);
  for (auto& [key, d] : devices_) {
    bool rewrite = false;
    if (d.flapping && clock - d.lastChange > times_.quietAfter) {
      d.flapping = false;
      AddEvent(EventKind::kFlappingEnded, key, d, time, change);
      rewrite = true;
    }
    if (!d.flapping) d.changes = 0;
    // An address not heard for the quiet time is the store's alone: heard
    // again, it is written at once (the store keeps its first seen).
    std::erase_if(d.ipv6,
                  [&](const Address& a) { return clock - a.heard > times_.quietAfter; });
    const Millis since = listeningSince_[d.adapter];
    if (!d.gone && since >= 0 && clock - std::max(d.heard, since) > times_.quietAfter) {
      d.gone = true;
      AddEvent(EventKind::kGone, key, d, time, change).silentSince = d.lastSeen;
      rewrite = true;
    }
    if (rewrite) {
      change.devices.push_back(Row(key, d));
      d.dirty = false;
    }
  }
}

}  // namespace quillan::inventory
