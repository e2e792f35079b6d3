// What the web pages, the API and the metrics read of the fleet: devices
// filtered, sorted and paged; one device with its history; events newest
// first; sensors; counts. An implementation pages by keys (never by offset),
// so that a page costs the same on the first screen as on the last.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "device_history.h"
#include "inventory_rows.h"

namespace quillan::serve {

using Millis = std::int64_t;  // since the Unix epoch, UTC

// A device's state. Values that a store cannot tell yet are simply never
// returned by it; the pages and metrics show every state, with 0 where none.
using DeviceState = inventory::DeviceState;
inline constexpr DeviceState kAllStates[] = {DeviceState::kOnline, DeviceState::kGone,
                                             DeviceState::kConflict, DeviceState::kFlapping,
                                             DeviceState::kUnwatched};
inline const char* StateName(DeviceState state) { return inventory::DeviceStateName(state); }
inline std::optional<DeviceState> StateFromName(const std::string& name) {
  return inventory::DeviceStateFromName(name);
}

// A device as the inventory keeps it, its state as readers show it
// (device_watch.h): the rows and their output fields are the inventory's
// (row_declaration.h), the same for the pages as for the command line.
using Device = inventory::DeviceRow;

// The columns a device list sorts by; every sort ends on (MAC, sensor), so
// the order is total and a cursor names one place in it.
enum class DeviceColumn { kMac, kModel, kIp, kState, kSensor, kAdapter, kFirstSeen, kLastSeen };
const char* ColumnName(DeviceColumn column);
std::optional<DeviceColumn> ColumnFromName(const std::string& name);

struct DeviceQuery {
  std::string search;  // the start of the MAC (any case), IP or model; empty: all
  std::optional<DeviceState> state;
  std::string sensor;  // exact; empty: all
  std::string model;   // exact; empty: all
  std::string network;    // an IPv4 address or network ("10.1.0.0/16"); empty: all
  std::string macPrefix;  // whole bytes ("02:5C:B1"); empty: all
  std::optional<std::int64_t> vlan;  // a VLAN, or 0 for untagged; unset: all
  DeviceColumn sort = DeviceColumn::kMac;
  bool descending = false;
  std::string after;  // a cursor from a previous page; empty: the first page
  std::size_t limit = 100;
};

struct DevicePage {
  std::vector<Device> devices;
  // The IPv6 addresses of each device on the page, by (sensor, MAC).
  std::map<std::pair<std::string, std::string>, std::vector<inventory::Ipv6AddressRow>> ipv6;
  std::string next;  // cursor of the page after this one; empty: none
  std::uint64_t matching = 0;  // devices that match the filters, over all pages
  bool matchingAtLeast = false;  // the count stopped there: at least that many
};

using Event = inventory::EventRow;

// Newest first. `since`: only events at or after it (0: all). `after`: a
// cursor from a previous page (older events). `newerThan`, when set: the
// `newest` cursor of an earlier answer (or an event's ArrivalCursor); only
// events the inventory received after it, in the order received (what a
// live page appends): an event that came late, with an earlier time, is
// among them too. Set but empty: from the first event.
struct EventQuery {
  std::string kind;
  std::string sensor;
  std::string mac;
  std::optional<std::int64_t> vlan;  // a VLAN, or 0 for untagged; unset: all
  Millis since = 0;
  std::string after;
  std::optional<std::string> newerThan;
  std::size_t limit = 100;
};

struct EventPage {
  std::vector<Event> events;
  std::string next;    // older page; empty: none
  // Where the inventory's events stood when the first page was read: its
  // events are on the page, later ones come after it (empty: none yet).
  std::string newest;
};

struct DeviceHistory {
  std::vector<Device> rows;  // one per sensor that knows it
  // Its IPs, adapters, presence and IPv6 addresses as intervals, by the one
  // rule every reader uses (inventory/rules/device_history.h).
  std::vector<inventory::HistoryInterval> intervals;
  std::vector<Event> events;  // newest first
  // Its IPv6 addresses, per sensor, from neighbour discovery.
  std::vector<inventory::Ipv6AddressRow> ipv6;
};

// What a watcher said of itself in its last heartbeat; absent for a sensor
// without one (an inventory older than heartbeats).
struct Heartbeat {
  Millis time = 0;
  std::uint64_t frames = 0;
  std::uint64_t drops = 0;
  std::uint64_t lostAdapters = 0;
  std::uint64_t spoolBacklog = 0;  // 0 for a watcher of a file (it has no spool)
  inventory::HeartbeatRow stored;  // as the store keeps it
};

struct Sensor {
  std::string name;
  std::uint64_t devices = 0;
  Millis lastEvent = 0;     // 0: none
  Millis lastDeviceSeen = 0;
  std::optional<Heartbeat> heartbeat;
  // Its events not yet taken by the notifier; none without a notifier.
  std::optional<std::uint64_t> notifyBacklog;
};

struct FleetCounts {
  // (sensor, state's word, model) -> devices; the three below are its sums.
  std::map<std::tuple<std::string, std::string, std::string>, std::uint64_t> bySensorStateAndModel;
  std::map<DeviceState, std::uint64_t> byState;
  std::map<std::string, std::uint64_t> byModel;
  std::map<std::string, std::uint64_t> bySensor;
  // (kind, sensor) -> events
  std::map<std::pair<std::string, std::string>, std::uint64_t> eventsByKindAndSensor;
  std::uint64_t devices = 0;
};

// An IP that more than one MAC claims, with the devices that claim it.
struct Conflict {
  std::string ip;
  std::vector<Device> devices;
};

// What a notifier (`quillan notify`) working on this inventory has done for
// one of its channels.
struct NotifierChannel {
  std::string channel;
  std::uint64_t pending = 0;  // not yet delivered, retrying included
  std::uint64_t failed = 0;   // given up after their attempts
  std::uint64_t sent = 0;
  Millis lastSent = 0;        // 0: none yet
};

struct NotifierFigures {
  std::vector<NotifierChannel> channels;
  // Sensor -> the events stored that the notifier has not yet taken.
  std::map<std::string, std::uint64_t> backlog;
  // Whether a notifier has worked on the inventory: else nothing is said of one.
  bool Present() const { return !channels.empty() || !backlog.empty(); }
};

// An answer that may be shared: while it is fresh, every caller asking the
// same gets the same object, so a page rendered from it can be reused.
template <typename Answer>
using Shared = std::shared_ptr<const Answer>;

// Every call returns false with `error` naming the cause when the store
// cannot answer. Calls may come from several threads at once.
class FleetView {
 public:
  virtual ~FleetView() = default;
  virtual bool Devices(const DeviceQuery& query, Shared<DevicePage>& out, std::string& error) = 0;
  // False with an empty `error` when no sensor knows the MAC.
  virtual bool DeviceByMac(const std::string& mac, DeviceHistory& out, std::string& error) = 0;
  virtual bool Events(const EventQuery& query, EventPage& out, std::string& error) = 0;
  virtual bool Sensors(std::vector<Sensor>& out, std::string& error) = 0;
  virtual bool Counts(Shared<FleetCounts>& out, std::string& error) = 0;
  virtual bool Conflicts(std::vector<Conflict>& out, std::string& error) = 0;
  // Every device that is not online, by state, sensor and MAC: what is wrong
  // costs as much as there is of it, whatever the fleet's size.
  virtual bool Problems(Shared<std::vector<Device>>& out, std::string& error) = 0;
  // The notifier that works on this inventory, by channel and by sensor;
  // nothing when no notifier has (or its tables cannot be read: the fleet's
  // figures do not depend on them).
  virtual void Notifier(NotifierFigures& out) { out = {}; }
};

}  // namespace quillan::serve
