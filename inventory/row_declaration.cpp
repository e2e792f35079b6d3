/*
 * Describes five row types as constant tables, so that code such as PackRow can handle a row
 * without knowing its members. Each column is a Field with a name, a type, a merge rule, the
 * schema version it came with, a fill value, and a getter and setter for one member. The helper
 * templates build those fields, the arrays list them in order, and each Table joins an array with
 * its SQL names and conflict rule. Callers reach the tables through the accessor functions at the
 * end.
 */
#include "row_declaration.h"

namespace quillan::inventory {
namespace {

// The member is a template argument, so the lambdas need no capture. The getter returns a view
// into the row, good only while the row lives unchanged; the setter moves the text out of the
// cell, which is spent afterwards.
template <typename Row, std::string Row::*M>
constexpr Field<Row> Text(const char* name, Merge merge, int since = 1, const char* fill = "''") {
  return {name, ColumnType::kText, merge, since, fill,
          [](const Row& r) -> Value { return std::string_view(r.*M); },
          [](Row& r, Cell& c, std::string&) {
            r.*M = std::move(c.text);
            return true;
          }};
}

// The caller names the column type because times and counts are both 64-bit integers in the row.
template <typename Row, std::int64_t Row::*M>
constexpr Field<Row> Number(const char* name, ColumnType type, Merge merge, int since = 1,
                            const char* fill = "0") {
  return {name, type, merge, since, fill, [](const Row& r) -> Value { return r.*M; },
          [](Row& r, Cell& c, std::string&) {
            r.*M = c.number;
            return true;
          }};
}

// Yes or no, stored as 1 or 0.
template <typename Row, bool Row::*M>
constexpr Field<Row> Flag(const char* name, Merge merge, int since, const char* fill) {
  return {name, ColumnType::kInteger, merge, since, fill,
          [](const Row& r) -> Value { return std::int64_t{r.*M ? 1 : 0}; },
          [](Row& r, Cell& c, std::string&) {
            // Any number but 0 reads as true, though only 1 and 0 are written.
            r.*M = c.number != 0;
            return true;
          }};
}

// Joins an enum to its two name functions for Word. The general template has no body, so using
// Word with an enum that lacks a specialization does not compile.
template <typename E>
struct Words;
template <>
struct Words<EventKind> {
  static const char* Name(EventKind k) { return EventKindName(k); }
  static std::optional<EventKind> Parse(std::string_view w) { return EventKindFromName(w); }
};
template <>
struct Words<Ipv6Scope> {
  static const char* Name(Ipv6Scope s) { return Ipv6ScopeName(s); }
  static std::optional<Ipv6Scope> Parse(std::string_view w) { return Ipv6ScopeFromName(w); }
};
template <>
struct Words<DeviceState> {
  static const char* Name(DeviceState s) { return DeviceStateName(s); }
  // `unwatched` is a reader's word, never a stored one.
  static std::optional<DeviceState> Parse(std::string_view w) {
    // An unknown word is already empty here and passes through. Name still gives a word for
    // kUnwatched, so a row packed in that state is refused when it is unpacked.
    const std::optional<DeviceState> state = DeviceStateFromName(w);
    return state == DeviceState::kUnwatched ? std::nullopt : state;
  }
};

// A word from a fixed set: one that this build does not know is refused, so
// a row from a newer writer or a damaged one is never read as another.
template <typename Row, typename E, E Row::*M>
constexpr Field<Row> Word(const char* name, Merge merge, int since, const char* fill) {
  return {name, ColumnType::kName, merge, since, fill,
          [](const Row& r) -> Value { return std::string_view(Words<E>::Name(r.*M)); },
          [](Row& r, Cell& c, std::string& why) {
            // On refusal the member keeps its value and `why` says which word was met. This also
            // catches the "?" that the name functions give for a value outside their table.
            const std::optional<E> value = Words<E>::Parse(c.text);
            if (!value) {
              why = "'" + c.text + "' is not a value this version knows";
              return false;
            }
            r.*M = *value;
            return true;
          }};
}

using D = DeviceRow;
using E = EventRow;

// The order matters beyond looks: PackRow writes the values in this order with no names, and
// UnpackRow expects the same. Inserting, removing or moving a field makes rows packed earlier
// unreadable or misread. The two kKey fields identify a device; the merge rules for first_seen and
// last_seen match the LEAST and GREATEST of kUpsertDevices. The fill 'online' agrees with the
// default in DeviceRow.
const Field<DeviceRow> kDeviceFields[] = {
    Text<D, &D::sensor>("sensor", Merge::kKey),
    Text<D, &D::mac>("mac", Merge::kKey),
    Text<D, &D::model>("model", Merge::kLater),
    Text<D, &D::ip>("ip", Merge::kLater),
    Text<D, &D::adapter>("adapter", Merge::kLater),
    Number<D, &D::firstSeen>("first_seen", ColumnType::kTime, Merge::kEarliest),
    Number<D, &D::lastSeen>("last_seen", ColumnType::kTime, Merge::kLatest),
    Word<D, DeviceState, &D::state>("state", Merge::kLater, 2, "'online'"),
    Number<D, &D::changes>("changes", ColumnType::kInteger, Merge::kLater, 3),
    Number<D, &D::vlan>("vlan", ColumnType::kInteger, Merge::kLater, kVlanSince),
};

// This order is also the packed form of an event. `arrival` is left out on purpose of this list
// and declared as kEventArrival.
const Field<EventRow> kEventFields[] = {
    Number<E, &E::sequence>("sequence", ColumnType::kInteger, Merge::kKey),
    Text<E, &E::sensor>("sensor", Merge::kKey),
    Word<E, EventKind, &E::kind>("kind", Merge::kLater, 1, "'new'"),
    Number<E, &E::time>("time", ColumnType::kTime, Merge::kLater),
    Text<E, &E::mac>("mac", Merge::kLater),
    Text<E, &E::model>("model", Merge::kLater),
    Text<E, &E::ip>("ip", Merge::kLater),
    Text<E, &E::oldIp>("old_ip", Merge::kLater),
    Text<E, &E::adapter>("adapter", Merge::kLater),
    Text<E, &E::oldAdapter>("old_adapter", Merge::kLater),
    Text<E, &E::otherMac>("other_mac", Merge::kLater, 2),
    Number<E, &E::silentSince>("silent_since", ColumnType::kTime, Merge::kLater, 3),
    Number<E, &E::vlan>("vlan", ColumnType::kInteger, Merge::kLater, kVlanSince),
};

using G = SpoolGapRow;

// The table came with schema 3, its columns with it.
const Field<SpoolGapRow> kSpoolGapFields[] = {
    Text<G, &G::sensor>("sensor", Merge::kLater, 3),
    Number<G, &G::notedAt>("noted_at", ColumnType::kTime, Merge::kLater, 3),
    Number<G, &G::events>("events", ColumnType::kInteger, Merge::kLater, 3),
    Number<G, &G::lastSeenUpdates>("last_seen_updates", ColumnType::kInteger, Merge::kLater, 3),
    Number<G, &G::deviceChanges>("device_changes", ColumnType::kInteger, Merge::kLater, 3),
};

using H = HeartbeatRow;

// Came with version 4; one row per sensor, each heartbeat replacing the last.
const Field<HeartbeatRow> kHeartbeatFields[] = {
    Text<H, &H::sensor>("sensor", Merge::kKey, 4),
    Number<H, &H::time>("time", ColumnType::kTime, Merge::kLater, 4),
    Number<H, &H::started>("started", ColumnType::kTime, Merge::kLater, 4),
    Flag<H, &H::running>("running", Merge::kLater, 4, "0"),
    Text<H, &H::listening>("listening", Merge::kLater, 4),
    Text<H, &H::lost>("lost", Merge::kLater, 4),
    Number<H, &H::frames>("frames", ColumnType::kInteger, Merge::kLater, 4),
    Number<H, &H::drops>("drops", ColumnType::kInteger, Merge::kLater, 4),
    Number<H, &H::events>("events", ColumnType::kInteger, Merge::kLater, 4),
    Number<H, &H::spoolBacklog>("spool_backlog", ColumnType::kInteger, Merge::kLater, 4, "-1"),
    Number<H, &H::databaseAwaySince>("database_away_since", ColumnType::kTime, Merge::kLater, 4),
    Text<H, &H::databaseRefusal>("database_refusal", Merge::kLater, 4),
};

using A = Ipv6AddressRow;

// Came with version 7; one row per device and address, its times merged.
const Field<Ipv6AddressRow> kIpv6AddressFields[] = {
    Text<A, &A::sensor>("sensor", Merge::kKey, kIpv6Since),
    Text<A, &A::mac>("mac", Merge::kKey, kIpv6Since),
    Text<A, &A::address>("address", Merge::kKey, kIpv6Since),
    Word<A, Ipv6Scope, &A::scope>("scope", Merge::kLater, kIpv6Since, "'global'"),
    Number<A, &A::firstSeen>("first_seen", ColumnType::kTime, Merge::kEarliest, kIpv6Since),
    Number<A, &A::lastSeen>("last_seen", ColumnType::kTime, Merge::kLatest, kIpv6Since),
};

// The column list after the table name holds the same columns as the kKey fields. The next one,
// "mac, sensor", is the order that kSelectDevices sorts by, and the last string names the time
// column. The lambda makes a short label for a single row.
const Table<DeviceRow> kDevices{
    "device", "device", "quillan_devices", "mac, sensor", "mac, sensor", "last_seen",
    Conflict::kMerge, kDeviceFields,
    [](const DeviceRow& d) { return "device " + d.sensor + " " + d.mac; }};

// Kept out of kEventFields, so PackRow never writes it and an unpacked event has arrival 0. The
// store gives the number, not the watcher that made the event.
const Field<EventRow> kEventArrival =
    Number<E, &E::arrival>("arrival", ColumnType::kInteger, Merge::kLater, kArrivalSince);

// kKeepFirst fits events because sensor and sequence name one for good: a second copy brings
// nothing to merge. The label of sequence 42 from sensor a is "event a#42".
const Table<EventRow> kEvents{
    "event", "event", "quillan_events", "sensor, sequence", "time, sensor, sequence", "time",
    Conflict::kKeepFirst, kEventFields,
    [](const EventRow& e) { return "event " + e.sensor + "#" + std::to_string(e.sequence); },
    &kEventArrival};

// No field is a key and the key list is empty, so every gap is a row of its own, even for the same
// sensor.
const Table<SpoolGapRow> kSpoolGaps{
    "spool gap", "", "quillan_spool_gaps", "", "noted_at, sensor", "noted_at",
    Conflict::kAppend, kSpoolGapFields,
    [](const SpoolGapRow& g) { return "spool gap of " + g.sensor; }};

// Sensor alone is the key, which holds the table to one row per sensor.
const Table<HeartbeatRow> kHeartbeats{
    "heartbeat", "heartbeat", "quillan_heartbeats", "sensor", "sensor", "time",
    Conflict::kMerge, kHeartbeatFields,
    [](const HeartbeatRow& h) { return "heartbeat of " + h.sensor; }};

// The address is part of the key, so a device can have many rows here, each with its own first and
// last time.
const Table<Ipv6AddressRow> kIpv6Addresses{
    "IPv6 address", "ipv6_address", "quillan_ipv6_addresses", "sensor, mac, address",
    "mac, sensor, address", "last_seen", Conflict::kMerge, kIpv6AddressFields,
    [](const Ipv6AddressRow& a) { return "IPv6 address " + a.sensor + " " + a.mac + " " + a.address; }};

}  // namespace

const Table<Ipv6AddressRow>& Ipv6AddressTable() { return kIpv6Addresses; }
const Table<DeviceRow>& DeviceTable() { return kDevices; }
const Table<SpoolGapRow>& SpoolGapTable() { return kSpoolGaps; }

const Table<HeartbeatRow>& HeartbeatTable() { return kHeartbeats; }
const Table<EventRow>& EventTable() { return kEvents; }

}  // namespace quillan::inventory
