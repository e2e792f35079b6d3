// What readers ask of the inventory beyond a walk: devices filtered, sorted
// and paged by keys, events one way or the other from a cursor, and counts.
// The SQL is made here once for SQLite and PostgreSQL alike; every value a
// reader gives travels as a bound parameter, and a sort names a declared
// column only, so no input ever becomes SQL text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "inventory_rows.h"

namespace quillan::inventory {

// An IPv4 network: `ip`'s first `bits` bits (a single address: 32).
struct Ipv4Network {
  std::uint32_t address = 0;
  int bits = 32;
};
// "10.0.0.0/8" or "10.1.2.3"; nullopt for anything else (host bits set too).
std::optional<Ipv4Network> ParseIpv4Network(const std::string& text);
// "02:5c:B1" -> "02:5C:B1"; whole bytes in pairs, ':' or '-' between them;
// nullopt for anything else.
std::optional<std::string> ParseMacPrefix(const std::string& text);
// A VLAN id, 1 to 4094, or "none" (kNoVlanId: untagged); nullopt for
// anything else.
std::optional<std::int64_t> ParseVlanId(const std::string& text);

// Where no sensor listens now (device_watch.h): devices there, unless gone,
// are shown `unwatched`.
struct Unheard {
  std::vector<std::string> sensors;  // stopped or silent
  std::vector<std::pair<std::string, std::string>> adapters;  // (sensor, adapter) lost or without carrier
  bool Empty() const { return sensors.empty() && adapters.empty(); }
};

// The parts of a filter that an index of its own answers: the search, the
// MAC prefix, the network, the model, the VLAN, the sensor, the last-seen
// times, the state (with where devices are unheard).
enum class FilterTerm { kSearch, kMacPrefix, kNetwork, kModel, kVlan, kSensor, kSeen, kState };

struct DeviceFilter {
  // The state as readers show it: with `unheard`, a stored state that is not
  // gone reads `unwatched` where its sensor does not listen.
  std::optional<DeviceState> state;
  Unheard unheard;
  std::string sensor;     // exact; empty: all
  std::string model;      // exact; empty: all
  std::optional<Ipv4Network> network;
  std::string macPrefix;  // from ParseMacPrefix; empty: all
  Millis notSeenSince = 0;  // only devices last seen before it; 0: all
  Millis seenSince = 0;     // only devices last seen at or after it; 0: all
  std::optional<std::int64_t> vlan;  // only devices in this VLAN (kNoVlanId: untagged)
  // The start of the MAC (any case), of the IP or of the model (as typed,
  // upper or lower case): a search box's text. Starts, not parts, so that an
  // index answers it.
  std::string search;
  // The one term whose index finds the devices; the other terms, and a
  // list's cursor, are tested on the devices it found (written so that no
  // index answers them). A caller that knows which term leaves fewest (from
  // a count of each alone) names it here: a planner without statistics
  // takes any equality for narrow (a state that is every device), and
  // SQLite's, without histograms, a broad search for a narrow one. Unset:
  // the planner chooses.
  std::optional<FilterTerm> through;
};
// The terms `filter` holds, in the order of how few they commonly leave
// (a search first, the state last).
std::vector<FilterTerm> TermsOf(const DeviceFilter& filter);
// `filter`'s `term` alone, found through its own index.
DeviceFilter OnlyTerm(const DeviceFilter& filter, FilterTerm term);

enum class DeviceSort { kMac, kModel, kIp, kState, kSensor, kAdapter, kFirstSeen, kLastSeen };
inline constexpr const char* kDeviceSortColumns[] = {"mac",    "model",   "ip",         "state",
                                                     "sensor", "adapter", "first_seen", "last_seen"};

// The place in a sorted list after which a page starts: the sort column's
// value (as text; times as their number), the MAC and the sensor.
struct DeviceKey {
  std::string value, mac, sensor;
};

struct DeviceListQuery {
  DeviceFilter filter;
  DeviceSort sort = DeviceSort::kMac;
  bool descending = false;
  std::optional<DeviceKey> after;
  std::size_t limit = 0;  // 0: no limit
  // Nonzero: only the first this many devices in the sort order (after the
  // cursor) are filtered. A search that matches much of the fleet, sorted by
  // another column, finds its page in a short walk down the order's own
  // index, where the usual plan sorts everything it matched; the caller asks
  // again without it when the walk gave less than a page.
  std::size_t walkAtMost = 0;
  // Sort what the filter matched instead of walking the order's index until
  // a page is found: for matches that are few, or that lie far down the
  // order (where a planner that assumes them spread evenly walks past most
  // of the fleet).
  bool sortMatches = false;
};
// The key of `row` in a list sorted by `sort`.
DeviceKey KeyOf(const DeviceRow& row, DeviceSort sort);

// The place of an event in time order.
struct EventKey {
  Millis time = 0;
  std::string sensor;
  std::int64_t sequence = 0;
};
EventKey KeyOf(const EventRow& row);

struct EventListQuery {
  std::string sensor;
  std::string mac;
  std::optional<EventKind> kind;
  std::optional<std::int64_t> vlan;  // only events in this VLAN (kNoVlanId: untagged)
  Millis since = 0;
  bool newestFirst = false;
  std::optional<EventKey> after;  // strictly after it in the list's order
  std::size_t limit = 0;          // 0: no limit
  // With `sensor`: that sensor's events numbered above it, in the order of
  // their numbers (newestFirst: from the highest down), whatever their times.
  // A reader that follows the store keeps one such number per sensor: a
  // spool delivers late events with older times, never out of their order.
  std::optional<std::int64_t> afterSequence;
  // The order in which the store received the events (EventRow::arrival)
  // instead of time order; newestFirst: the last received first. A reader
  // that follows the store as it grows asks for those received after the
  // last it saw, and misses none.
  bool byArrival = false;
  std::optional<std::int64_t> afterArrival;  // only those received after it
  std::optional<std::int64_t> arrivedBy;     // only those received up to it
};

// What a count groups by.
enum class CountOf {
  kDevices,
  kDevicesByState,
  kDevicesByModel,
  kDevicesBySensor,
  kDevicesBySensorStateAndModel,
  kEventsByKindAndSensor
};
struct CountRow {
  // The state, model or sensor; "kind sensor" for events; "sensor\tstate\tmodel"
  // for those three (a sensor's name and a state hold no control character);
  // "" for all.
  std::string group;
  std::uint64_t count = 0;
};

// SQL and its parameters for one store's dialect.
enum class Dialect { kSqlite, kPostgres };
using Parameter = std::variant<std::int64_t, std::string>;
struct SqlQuery {
  std::string sql;
  std::vector<Parameter> parameters;
};
// `version`: the schema the store holds (columns that came later read as
// what older rows take).
SqlQuery DeviceListSql(const DeviceListQuery& query, Dialect dialect, int version);
SqlQuery EventListSql(const EventListQuery& query, Dialect dialect, int version);
// Rows of (group, count); `filter` narrows device counts. `atMost` (not 0)
// stops a count of all devices there, so that a page's "how many" costs no
// more than a page.
SqlQuery CountSql(CountOf what, const DeviceFilter& filter, Dialect dialect, int version,
                  std::size_t atMost = 0);

// SQLite has no network type: the store registers this function for the
// IP filter, quillan_ip_in(ip, network, bits).
inline constexpr char kSqliteIpInFunction[] = "quillan_ip_in";

}  // namespace quillan::inventory
