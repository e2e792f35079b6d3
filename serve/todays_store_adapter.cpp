#include "todays_store_adapter.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <set>

#include "fleet_cursor.h"
#include "inventory_store.h"

namespace quillan::serve {
namespace {

namespace inv = quillan::inventory;

Device FromRow(const inv::DeviceRow& row) {
  Device d;
  d.mac = row.mac;
  d.model = row.model;
  d.ip = row.ip;
  d.state = DeviceState::kOnline;  // the only state today's store knows
  d.sensor = row.sensor;
  d.adapter = row.adapter;
  d.firstSeen = row.firstSeen;
  d.lastSeen = row.lastSeen;
  return d;
}

Event FromRow(const inv::EventRow& row) {
  Event e;
  e.sequence = row.sequence;
  e.sensor = row.sensor;
  e.kind = inv::EventKindName(row.kind);
  e.time = row.time;
  e.mac = row.mac;
  e.model = row.model;
  e.ip = row.ip;
  if (!row.oldIp.empty()) e.oldIp = row.oldIp;
  e.adapter = row.adapter;
  if (!row.oldAdapter.empty()) e.oldAdapter = row.oldAdapter;
  return e;
}

// Times as fixed-width digits, so that keys compare as text.
std::string TimeKey(Millis time) {
  char text[24];
  std::snprintf(text, sizeof text, "%020lld", static_cast<long long>(std::max<Millis>(time, 0)));
  return text;
}

std::string SortValue(const Device& d, DeviceColumn column) {
  switch (column) {
    case DeviceColumn::kMac: return d.mac;
    case DeviceColumn::kModel: return d.model;
    case DeviceColumn::kIp: return d.ip;
    case DeviceColumn::kState: return StateName(d.state);
    case DeviceColumn::kSensor: return d.sensor;
    case DeviceColumn::kAdapter: return d.adapter;
    case DeviceColumn::kFirstSeen: return TimeKey(d.firstSeen);
    case DeviceColumn::kLastSeen: return TimeKey(d.lastSeen);
  }
  return {};
}

using DeviceKey = std::vector<std::string>;
DeviceKey KeyOf(const Device& d, DeviceColumn column) {
  return {SortValue(d, column), d.mac, d.sensor};
}

using EventKey = std::vector<std::string>;
EventKey KeyOf(const Event& e) {
  return {TimeKey(e.time), e.sensor, TimeKey(e.sequence)};
}

bool ContainsNoCase(const std::string& text, const std::string& part) {
  auto lower = [](unsigned char c) { return std::tolower(c); };
  return std::search(text.begin(), text.end(), part.begin(), part.end(),
                     [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

bool Matches(const Device& d, const DeviceQuery& q) {
  if (q.state && d.state != *q.state) return false;
  if (!q.sensor.empty() && d.sensor != q.sensor) return false;
  if (!q.model.empty() && d.model != q.model) return false;
  if (q.search.empty()) return true;
  return ContainsNoCase(d.mac, q.search) || ContainsNoCase(d.ip, q.search) ||
         ContainsNoCase(d.model, q.search);
}

bool Matches(const Event& e, const EventQuery& q) {
  return (q.kind.empty() || e.kind == q.kind) && (q.sensor.empty() || e.sensor == q.sensor) &&
         (q.mac.empty() || e.mac == q.mac) && e.time >= q.since;
}

// The values a device held, from the events that set them (`starts`), each
// to the next one or to the device's last sighting.
template <typename Value>
std::vector<HeldValue> Held(const std::vector<Event>& oldestFirst, const std::vector<Device>& rows,
                            const std::set<std::string>& starts, Value value) {
  std::vector<HeldValue> held;
  for (const Device& row : rows) {
    std::vector<HeldValue> mine;
    for (const Event& e : oldestFirst) {
      if (e.sensor != row.sensor || starts.count(e.kind) == 0) continue;
      if (!mine.empty()) mine.back().to = e.time;
      mine.push_back({row.sensor, value(e), e.time, row.lastSeen});
    }
    held.insert(held.end(), mine.begin(), mine.end());
  }
  return held;
}

class TodaysStoreFleetView final : public FleetView {
 public:
  explicit TodaysStoreFleetView(std::unique_ptr<inv::InventoryStore> store)
      : store_(std::move(store)) {}

  bool Devices(const DeviceQuery& q, DevicePage& out, std::string& error) override {
    out = {};
    std::vector<Device> all;
    if (!ReadDevices(all, error)) return false;
    std::optional<DeviceKey> after;
    if (!q.after.empty()) {
      after = DecodeCursor(q.after, 3);
      if (!after) return BadCursor(error);
    }
    std::vector<std::pair<DeviceKey, Device>> rows;
    for (Device& d : all) {
      if (!Matches(d, q)) continue;
      ++out.matching;
      DeviceKey key = KeyOf(d, q.sort);
      if (after && (q.descending ? !(key < *after) : !(*after < key))) continue;
      rows.emplace_back(std::move(key), std::move(d));
    }
    auto order = [&](const auto& a, const auto& b) {
      return q.descending ? b.first < a.first : a.first < b.first;
    };
    const std::size_t take = std::min(rows.size(), q.limit);
    std::partial_sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(take), rows.end(),
                      order);
    for (std::size_t i = 0; i < take; ++i) out.devices.push_back(rows[i].second);
    if (take < rows.size() && take > 0) out.next = EncodeCursor(rows[take - 1].first);
    return true;
  }

  bool DeviceByMac(const std::string& mac, Millis historyFrom, DeviceHistory& out,
                   std::string& error) override {
    out = {};
    std::vector<Device> all;
    if (!ReadDevices(all, error)) return false;
    for (Device& d : all)
      if (d.mac == mac) out.rows.push_back(std::move(d));
    if (out.rows.empty()) {
      error.clear();
      return false;
    }
    std::vector<Event> oldestFirst;
    EventQuery q;
    q.mac = mac;
    if (!ReadEvents(q, oldestFirst, error)) return false;
    out.ips = Held(oldestFirst, out.rows, {"new", "ip-changed"}, [](const Event& e) { return e.ip; });
    out.adapters = Held(oldestFirst, out.rows, {"new", "moved"},
                        [](const Event& e) { return e.adapter; });
    // Heard from each new or back until the next one: without `gone` events
    // the store cannot say when a device fell silent.
    for (const HeldValue& span : Held(oldestFirst, out.rows, {"new", "back", "gone"},
                                      [](const Event& e) { return e.kind; }))
      if (span.value != "gone" && span.to >= historyFrom)
        out.presence.push_back({span.sensor, std::max(span.from, historyFrom), span.to});
    out.events.assign(oldestFirst.rbegin(), oldestFirst.rend());
    return true;
  }

  bool Events(const EventQuery& q, EventPage& out, std::string& error) override {
    out = {};
    std::optional<EventKey> after, newer;
    if (!q.after.empty() && !(after = DecodeCursor(q.after, 3))) return BadCursor(error);
    if (q.newerThan && !q.newerThan->empty() && !(newer = DecodeCursor(*q.newerThan, 3)))
      return BadCursor(error);
    std::vector<Event> oldestFirst;
    if (!ReadEvents(q, oldestFirst, error)) return false;
    if (q.newerThan) {
      out.newest = *q.newerThan;
      // Oldest first, for a live page to append in order.
      for (const Event& e : oldestFirst) {
        if (newer && !(*newer < KeyOf(e))) continue;
        if (out.events.size() == q.limit) break;
        out.events.push_back(e);
        out.newest = EncodeCursor(KeyOf(e));
      }
      return true;
    }
    for (auto it = oldestFirst.rbegin(); it != oldestFirst.rend(); ++it) {
      if (after && !(KeyOf(*it) < *after)) continue;
      if (out.events.size() == q.limit) {
        out.next = EncodeCursor(KeyOf(out.events.back()));
        break;
      }
      out.events.push_back(*it);
    }
    if (!oldestFirst.empty() && q.after.empty())
      out.newest = EncodeCursor(KeyOf(oldestFirst.back()));
    return true;
  }

  bool Sensors(std::vector<Sensor>& out, std::string& error) override {
    out.clear();
    std::vector<Device> devices;
    std::vector<Event> events;
    if (!ReadDevices(devices, error) || !ReadEvents({}, events, error)) return false;
    std::map<std::string, Sensor> byName;
    for (const Device& d : devices) {
      Sensor& s = byName[d.sensor];
      s.name = d.sensor;
      ++s.devices;
      s.lastDeviceSeen = std::max(s.lastDeviceSeen, d.lastSeen);
    }
    for (const Event& e : events) {
      Sensor& s = byName[e.sensor];
      s.name = e.sensor;
      s.lastEvent = std::max(s.lastEvent, e.time);
    }
    for (auto& [name, sensor] : byName) out.push_back(std::move(sensor));
    return true;
  }

  bool Counts(FleetCounts& out, std::string& error) override {
    out = {};
    std::vector<Device> devices;
    std::vector<Event> events;
    if (!ReadDevices(devices, error) || !ReadEvents({}, events, error)) return false;
    for (const Device& d : devices) {
      ++out.devices;
      ++out.byState[d.state];
      ++out.byModel[d.model];
      ++out.bySensor[d.sensor];
    }
    for (const Event& e : events) ++out.eventsByKindAndSensor[{e.kind, e.sensor}];
    return true;
  }

  bool Conflicts(std::vector<Conflict>& out, std::string&) override {
    out.clear();  // today's store records no conflicts
    return true;
  }

 private:
  static bool BadCursor(std::string& error) {
    error = kBadCursorError;
    return false;
  }

  bool ReadDevices(std::vector<Device>& out, std::string& error) {
    std::lock_guard<std::mutex> hold(lock_);
    return store_->VisitDevices({}, [&](const inv::DeviceRow& row) {
      out.push_back(FromRow(row));
      return true;
    }, error);
  }

  // Oldest first, filtered.
  bool ReadEvents(const EventQuery& q, std::vector<Event>& out, std::string& error) {
    std::lock_guard<std::mutex> hold(lock_);
    inv::InventoryQuery walk;
    walk.sensor = q.sensor;
    walk.since = q.since;
    return store_->VisitEvents(walk, [&](const inv::EventRow& row) {
      Event e = FromRow(row);
      if (Matches(e, q)) out.push_back(std::move(e));
      return true;
    }, error);
  }

  std::mutex lock_;  // one reader connection, one walk at a time
  std::unique_ptr<inv::InventoryStore> store_;
};

}  // namespace

std::unique_ptr<FleetView> OpenTodaysStoreFleetView(const std::string& location,
                                                    std::string& error) {
  auto store = inv::OpenInventoryStore(location, inv::StoreAccess::kReader, error);
  if (store == nullptr) return nullptr;
  return std::make_unique<TodaysStoreFleetView>(std::move(store));
}

}  // namespace quillan::serve
