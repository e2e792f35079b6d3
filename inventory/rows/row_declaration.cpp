/*
 * Describes the stored rows as constant tables and turns a row into the values readers show. Small
 * constexpr helpers make a column from a pointer to a row member, pairing a getter with a setter,
 * so generic code can move values without knowing the row's struct. The column arrays are gathered
 * into tables, which static_asserts check against the stores' schema versions while compiling. For
 * output, a table's output list is walked, each stored column is found by name and read through
 * its getter. The tables are constants, so calls need no order and share no changing state.
 */
#include "row_declaration.h"

#include "schema_versions.h"

namespace quillan::inventory {
namespace {

// The member pointer is a template argument, so the lambdas capture nothing and convert to the
// plain function pointers that Field holds. The getter's view borrows the row's own string: it is
// valid only while the row lives and that member is unchanged.
template <typename Row, std::string Row::*M>
constexpr Field<Row> Text(const char* name, Merge merge, int since = 1, const char* fill = "''") {
  return {name, ColumnType::kText, merge, since, fill,
          [](const Row& r) -> Value { return std::string_view(r.*M); },
          [](Row& r, Cell& c, std::string&) {
            // The text is moved out, so a caller must fill the cell again before using it for
            // another column.
            r.*M = std::move(c.text);
            return true;
          }};
}

// Times and plain counts share one C++ type, so the column type has to be passed in; it later
// decides whether a reader gets a time or a number.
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
            // Anything but 0 reads as true, so a stored 2 would be written back as 1.
            r.*M = c.number != 0;
            return true;
          }};
}

// Left undefined on purpose of the build: Word over an enum without its own specialization fails
// to compile.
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
    const std::optional<DeviceState> state = DeviceStateFromName(w);
    // An unknown word gives an empty optional, which compares unequal to kUnwatched and is passed
    // on as it is. Both cases therefore end as nullopt, and Word's setter refuses them.
    return state == DeviceState::kUnwatched ? std::nullopt : state;
  }
};

// A word from a fixed set: one that this build does not know is refused, so
// a row from a newer writer or a damaged one is never read as another.
template <typename Row, typename E, E Row::*M>
constexpr Field<Row> Word(const char* name, Merge merge, int since, const char* fill) {
  // The getter's view points at what Name returns, not into the row, so Name must return text that
  // outlives the call.
  return {name, ColumnType::kName, merge, since, fill,
          [](const Row& r) -> Value { return std::string_view(Words<E>::Name(r.*M)); },
          [](Row& r, Cell& c, std::string& why) {
            const std::optional<E> value = Words<E>::Parse(c.text);
            if (!value) {
              // The row's member is not touched on refusal, and the cell's text is still whole
              // here because parsing only looked at it.
              why = "'" + c.text + "' is not a value this version knows";
              return false;
            }
            r.*M = *value;
            return true;
          }};
}

using D = DeviceRow;
using E = EventRow;

// Merging a kept row seen from 100 to 200 with a later one seen from 150 to 300 gives 100 to 300,
// while the kLater columns take the later row's values even when those are empty or 0. A column
// added after version 1 needs a fill that is true of older rows, as 'online' is taken for their
// state.
constexpr Field<DeviceRow> kDeviceFields[] = {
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

// The arrival number is not listed here, because code that walks the fields would then treat it as
// a value the writer supplies.
constexpr Field<EventRow> kEventFields[] = {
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

// The order of JSON and CSV is the order the command line has always
// written; the text line puts an event's time first and its sensor last
// (`watch` leaves the sensor out, the last column); -1: not in the text line.
const OutputField kDeviceOutput[] = {
    {"mac", "mac", false, 0, "its MAC address"},
    {"model", "model", false, 1, "its model"},
    {"ip", "ip", false, 2, "its IPv4 address (empty: none heard)"},
    {"adapter", "adapter", false, 3, "the adapter it was last seen on"},
    {"first_seen", "first_seen", false, 4, "when it was first seen"},
    {"last_seen", "last_seen", false, 5, "when it was last seen"},
    {"sensor", "sensor", false, 6, "the watcher that saw it"},
    {"state", "state", false, 7, "online, gone, conflict, flapping or unwatched"},
    {"changes", "changes", false, 8,
     "a number: its changes of IP or adapter since it began to flap"},
    {"vlan", "vlan", true, 9, "a number: the innermost VLAN of its frames; null for none"},
    {"ipv6", nullptr, true, 10, "its IPv6 addresses, link-local first; null for none"},
};

// The array order serves JSON and CSV, while the fourth value places the field in the text line,
// which so begins time, event, mac, model, ip, adapter, old_ip. The places run from 0 to 11
// without a gap or a repeat; a new field has to keep that. The first name is the reader's and the
// second the stored column's, which differ for `event` and `kind`.
const OutputField kEventOutput[] = {
    {"event", "kind", false, 1, "the event's kind"},
    {"mac", "mac", false, 2, "the device's MAC address"},
    {"model", "model", false, 3, "the device's model"},
    {"ip", "ip", false, 4, "the device's IP after the event"},
    {"old_ip", "old_ip", true, 6, "its IP before an ip-changed; null when none"},
    {"adapter", "adapter", false, 5, "the device's adapter after the event"},
    {"old_adapter", "old_adapter", true, 7, "its adapter before a moved; null when none"},
    {"time", "time", false, 0, "when it happened"},
    {"sensor", "sensor", false, 11, "the watcher that saw it"},
    {"sequence", "sequence", false, -1,
     "a number: the sensor's events numbered from 1, naming the event in any inventory"},
    {"other_mac", "other_mac", true, 8,
     "the other MAC of an ip-conflict or ip-conflict-ended; else null"},
    {"silent_since", "silent_since", true, 9, "a gone device's last-seen time; else null"},
    {"vlan", "vlan", true, 10, "a number: the device's VLAN after the event; null for none"},
};

using G = SpoolGapRow;

// The table came with schema 3, its columns with it.
constexpr Field<SpoolGapRow> kSpoolGapFields[] = {
    Text<G, &G::sensor>("sensor", Merge::kLater, 3),
    Number<G, &G::notedAt>("noted_at", ColumnType::kTime, Merge::kLater, 3),
    Number<G, &G::events>("events", ColumnType::kInteger, Merge::kLater, 3),
    Number<G, &G::lastSeenUpdates>("last_seen_updates", ColumnType::kInteger, Merge::kLater, 3),
    Number<G, &G::deviceChanges>("device_changes", ColumnType::kInteger, Merge::kLater, 3),
};

using H = HeartbeatRow;

// Came with version 4; one row per sensor, each heartbeat replacing the last.
constexpr Field<HeartbeatRow> kHeartbeatFields[] = {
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
constexpr Field<Ipv6AddressRow> kIpv6AddressFields[] = {
    Text<A, &A::sensor>("sensor", Merge::kKey, kIpv6Since),
    Text<A, &A::mac>("mac", Merge::kKey, kIpv6Since),
    Text<A, &A::address>("address", Merge::kKey, kIpv6Since),
    Word<A, Ipv6Scope, &A::scope>("scope", Merge::kLater, kIpv6Since, "'global'"),
    Number<A, &A::firstSeen>("first_seen", ColumnType::kTime, Merge::kEarliest, kIpv6Since),
    Number<A, &A::lastSeen>("last_seen", ColumnType::kTime, Merge::kLatest, kIpv6Since),
};

// The key text puts mac before sensor, unlike the field array, but both must name the same
// columns: those marked kKey.
constexpr Table<DeviceRow> kDevices{
    "device", "device", "quillan_devices", "mac, sensor", "mac, sensor", "last_seen",
    Conflict::kMerge, kDeviceFields,
    [](const DeviceRow& d) { return "device " + d.sensor + " " + d.mac; }, kDeviceOutput};

// Kept apart from the field array and reached only through storeNumber, so MergeRow and ColumnOf
// do not see it.
constexpr Field<EventRow> kEventArrival =
    Number<E, &E::arrival>("arrival", ColumnType::kInteger, Merge::kLater, kArrivalSince);

// Time alone does not settle the listing order: events 4 and 5 of one sensor with the same time
// are listed by sequence.
constexpr Table<EventRow> kEvents{
    "event", "event", "quillan_events", "sensor, sequence", "time, sensor, sequence", "time",
    Conflict::kKeepFirst, kEventFields,
    [](const EventRow& e) { return "event " + e.sensor + "#" + std::to_string(e.sequence); },
    kEventOutput, &kEventArrival};

// Appended rows have no key, so the key text is empty and no field is marked kKey. The SQLite name
// is empty because only the PostgreSQL schema keeps this table.
constexpr Table<SpoolGapRow> kSpoolGaps{
    "spool gap", "", "quillan_spool_gaps", "", "noted_at, sensor", "noted_at",
    Conflict::kAppend, kSpoolGapFields,
    [](const SpoolGapRow& g) { return "spool gap of " + g.sensor; }, {}, nullptr, 3};

// Raising the table's version above 4 without raising its fields' breaks the build, since no
// column may be older than its table.
constexpr Table<HeartbeatRow> kHeartbeats{
    "heartbeat", "heartbeat", "quillan_heartbeats", "sensor", "sensor", "time",
    Conflict::kMerge, kHeartbeatFields,
    [](const HeartbeatRow& h) { return "heartbeat of " + h.sensor; }, {}, nullptr,
    kHeartbeatsSince};

// The sensor is part of the key, so one address heard by two sensors makes two rows, each with its
// own first and last time.
constexpr Table<Ipv6AddressRow> kIpv6Addresses{
    "IPv6 address", "ipv6_address", "quillan_ipv6_addresses", "sensor, mac, address",
    "mac, sensor, address", "last_seen", Conflict::kMerge, kIpv6AddressFields,
    [](const Ipv6AddressRow& a) { return "IPv6 address " + a.sensor + " " + a.mac + " " + a.address; },
    {}, nullptr, kIpv6Since};

// A declared column reaches a store only through that store's migration
// steps, numbered as the declaration numbers them: every column comes with
// its table or after it, within every store that keeps the table, and the
// events' arrival number within every store that gives it.
template <typename Row>
constexpr bool SinceWithinStores(const Table<Row>& table, DeclaredTable which) {
  for (const StoreSchema* store : kStoreSchemas) {
    // Stores without the table set no limit on it: the spool gaps are checked against PostgreSQL
    // alone.
    if (!store->Keeps(which)) continue;
    if (table.since < 1 || table.since > store->current) return false;
    // The store with the lowest current version sets the limit. The VLAN's 6 fits the spool, which
    // ends at 7, but a device column with 8 would stop the build.
    for (const Field<Row>& f : table.fields)
      if (f.since < table.since || f.since > store->current) return false;
    // Arrival came with 8, past the spool's 7, so it is checked only in stores that number events.
    if (const Field<Row>* n = table.storeNumber; n != nullptr && store->numbersEvents &&
                                                 (n->since < table.since || n->since > store->current))
      return false;
  }
  return true;
}
// The enum value must name the same table as the first argument, as the check takes the pairing as
// given. A new declared table needs its own line here.
static_assert(SinceWithinStores(kDevices, DeclaredTable::kDevices));
static_assert(SinceWithinStores(kEvents, DeclaredTable::kEvents));
static_assert(SinceWithinStores(kSpoolGaps, DeclaredTable::kSpoolGaps));
static_assert(SinceWithinStores(kHeartbeats, DeclaredTable::kHeartbeats));
static_assert(SinceWithinStores(kIpv6Addresses, DeclaredTable::kIpv6Addresses));

// Compares the characters, not the pointers, as the output list and the fields hold separate
// literals. Null when no column has the name.
template <typename Row>
const Field<Row>* ColumnOf(const Table<Row>& table, const char* name) {
  for (const Field<Row>& f : table.fields)
    if (std::string_view(f.name) == name) return &f;
  return nullptr;
}

// Each output field's value from the stored column it shows; `beside` for
// the one without a column.
template <typename Row>
std::vector<OutputValue> Output(const Table<Row>& table, const Row& row, const std::string& beside) {
  using Kind = OutputValue::Kind;
  std::vector<OutputValue> values;
  values.reserve(table.output.size());
  for (const OutputField& o : table.output) {
    // Starts as text without a value, so a field that turns out empty needs no branch to become
    // null. The pointer refers to the constant output array and stays good after the row is gone.
    OutputValue v{&o, Kind::kText, std::nullopt};
    // A column name must match a declared one exactly: an unmatched name gives null here, just as
    // a field without a column does, and would show `beside`.
    const Field<Row>* column = o.column ? ColumnOf(table, o.column) : nullptr;
    const Value value = column ? column->get(row) : Value(std::string_view(beside));
    if (const auto* n = std::get_if<std::int64_t>(&value)) {
      // A number can only have come from a column, since `beside` is text, so `column` is not null
      // here.
      v.kind = column->type == ColumnType::kTime ? Kind::kTime : Kind::kNumber;
      // A VLAN of 0 is left without a value, while a `changes` of 0 is kept as the number 0.
      if (*n != 0 || !o.noneWhenEmpty) v.value = *n;
    } else if (const auto text = std::get<std::string_view>(value);
               !text.empty() || !o.noneWhenEmpty) {
      // Copied, because the view borrows from the row or from `beside`, and the result may outlive
      // both.
      v.value = std::string(text);
    }
    values.push_back(std::move(v));
  }
  return values;
}

}  // namespace

std::vector<OutputValue> OutputValues(const DeviceRow& device,
                                      const std::vector<Ipv6AddressRow>& ipv6) {
  // Two passes put link-local addresses first and keep the given order within each group: global
  // A, link-local B, global C become "B A C". With no addresses the text stays empty and the field
  // has no value.
  std::string list;
  for (const bool linkLocal : {true, false})
    for (const Ipv6AddressRow& a : ipv6)
      if ((a.scope == Ipv6Scope::kLinkLocal) == linkLocal) {
        if (!list.empty()) list += ' ';
        list += a.address;
      }
  return Output(kDevices, device, list);
}

std::vector<OutputValue> OutputValues(const EventRow& event) {
  // Every event output field names a stored column, so the empty text is never shown.
  return Output(kEvents, event, std::string());
}

std::string OutputNames(std::span<const OutputField> fields) {
  std::string names;
  for (const OutputField& f : fields) {
    if (!names.empty()) names += ", ";
    names += f.name;
  }
  return names;
}

// These accessors are how other files reach the tables, which are local to this one. The tables
// are initialized at compile time, so the references can be used even during static initialization
// and stay valid throughout.
const Table<Ipv6AddressRow>& Ipv6AddressTable() { return kIpv6Addresses; }
const Table<DeviceRow>& DeviceTable() { return kDevices; }
const Table<SpoolGapRow>& SpoolGapTable() { return kSpoolGaps; }

const Table<HeartbeatRow>& HeartbeatTable() { return kHeartbeats; }
const Table<EventRow>& EventTable() { return kEvents; }

}  // namespace quillan::inventory
