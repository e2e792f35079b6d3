// The inventory's rows, the same whichever store keeps them: one device per
// (sensor, MAC) and the events that changed it. Times are milliseconds since
// the Unix epoch, UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

namespace quillan::inventory {

using Millis = std::int64_t;

// What is known of a device now: one word, the first that holds of
//   gone      its sensor listened on its adapter for the quiet time and did
//             not hear it (ended by `back`)
//   conflict  another MAC claimed its IP within the quiet time, at this sensor
//   flapping  its IP or adapter keeps changing back (`changes` counts them)
//   online    none of these
// A device both in conflict and flapping shows `conflict`; its `changes`
// still say it flaps. Readers add one that is never stored:
//   unwatched not gone, and its sensor does not listen where it was last
//             seen (device_watch.h)
enum class DeviceState { kOnline, kGone, kConflict, kFlapping, kUnwatched };

struct DeviceRow {
  std::string sensor;   // the watcher that saw it (host name by default)
  std::string mac;      // "02:5C:B1:12:34:56"
  std::string model;
  std::string ip;       // the current IPv4 text
  std::string adapter;  // where it was last seen
  Millis firstSeen = 0;
  Millis lastSeen = 0;
  DeviceState state = DeviceState::kOnline;
  // Changes of IP or adapter since the device began to flap; 0 when it does
  // not flap.
  std::int64_t changes = 0;
  // The innermost VLAN of its frames on a trunk or mirror port; kNoVlanId
  // for untagged frames.
  std::int64_t vlan = 0;
};

// A VLAN id of 0 is 802.1Q's own "no VLAN": a row without one, shown as
// null in JSON and `-` in text.
inline constexpr std::int64_t kNoVlanId = 0;

enum class EventKind {
  kNew,
  kIpChanged,
  kMoved,
  kBack,
  kGone,
  kIpConflict,
  kFlapping,
  kIpConflictEnded,
  kFlappingEnded,
};

// "new", "ip-changed", "moved", "back"...: the words of output and of the stores.
const char* EventKindName(EventKind kind);
std::optional<EventKind> EventKindFromName(std::string_view name);
// Every kind's word, in the order above: what a reader offers to filter by.
std::vector<std::string> EventKindNames();
// "online", "gone", "conflict", "flapping", "unwatched".
const char* DeviceStateName(DeviceState state);
std::optional<DeviceState> DeviceStateFromName(std::string_view name);

struct EventRow {
  // 1, 2, 3... per sensor, given by the watcher before any store sees the
  // event and never reused: (sensor, sequence) names the event everywhere,
  // so a store that receives it twice keeps it once.
  std::int64_t sequence = 0;
  std::string sensor;
  EventKind kind = EventKind::kNew;
  Millis time = 0;
  std::string mac;
  std::string model;
  std::string ip;
  std::string oldIp;       // empty when the event has none
  std::string adapter;
  std::string oldAdapter;  // empty when the event has none
  // The other side of an ip-conflict (the conflict's first MAC), of an
  // ip-conflict-ended (the MAC that fell silent or left); else empty.
  std::string otherMac;
  Millis silentSince = 0;  // gone: the device's last-seen time; else 0
  std::int64_t vlan = 0;   // the device's VLAN after the event; 0 for none
  // Where the event came in the order in which the store received events:
  // 1, 2, 3... per store, given by the store as the event is committed, so
  // that a reader following the store misses none that came late (another
  // sensor's, a spool's backlog, a clock stepped back). 0 outside a store,
  // and in a store older than the numbers.
  std::int64_t arrival = 0;
};

// What a watcher says of itself: at its start, about once a minute while it
// runs, and at its stop. The inventory keeps each sensor's latest.
struct HeartbeatRow {
  std::string sensor;
  Millis time = 0;
  Millis started = 0;      // when the watcher started
  bool running = true;     // false: the heartbeat of its stop
  // Adapter names, each followed by one space; Linux names hold no space.
  std::string listening;
  // Adapters the capture lost and waits for; and those it keeps open that
  // have no carrier (a pulled cable), each as NAME:no-carrier (a Linux
  // adapter's name holds no ':'): neither kind listens.
  std::string lost;
  std::int64_t frames = 0; // received on its adapters, as libpcap counts them
  std::int64_t drops = 0;  // dropped by libpcap for want of buffer space
  std::int64_t events = 0; // events this watcher stored since its start
  // A watcher of a shared database: rows waiting in its spool; -1 for one
  // that writes a file (it has no spool).
  std::int64_t spoolBacklog = -1;
  Millis databaseAwaySince = 0;  // 0: the database answered (or there is none)
  std::string databaseRefusal;   // the database's refusal for good, as said; empty: none
};

// Where an IPv6 address is good: on the device's link alone (fe80::/10), or
// beyond it.
enum class Ipv6Scope { kLinkLocal, kGlobal };
// "link-local", "global".
const char* Ipv6ScopeName(Ipv6Scope scope);
std::optional<Ipv6Scope> Ipv6ScopeFromName(std::string_view name);

// An IPv6 address that a device claimed in neighbour discovery (a
// solicitation's source, an advertisement's or a duplicate-address probe's
// target), kept beside its device row: a device has any number of them, and
// they never change its `ip`.
struct Ipv6AddressRow {
  std::string sensor;
  std::string mac;
  std::string address;  // the shortest text (RFC 5952): "fe80::5c:b1ff:fe20:500"
  Ipv6Scope scope = Ipv6Scope::kGlobal;
  Millis firstSeen = 0;
  Millis lastSeen = 0;
};

// A device that only repeated itself: its last-seen time moves on. Kept apart
// from whole rows because such a touch may be dropped or merged with a later
// one without losing anything but time resolution.
struct LastSeenTouch {
  std::string sensor;
  std::string mac;
  Millis lastSeen = 0;
};

// What a full spool let go and the database has not yet been told of: the
// shared database's record that events are missing (a gap).
struct SpoolGapRow {
  std::string sensor;
  Millis notedAt = 0;
  std::int64_t events = 0;
  std::int64_t lastSeenUpdates = 0;
  std::int64_t deviceChanges = 0;
};

}  // namespace quillan::inventory
