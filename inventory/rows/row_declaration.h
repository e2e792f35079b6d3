// The device and event rows declared once: each column's name, type, the
// schema version that brought it, what fills it in older rows, and how two
// versions of one row merge. The stores' SQL (SQLite inventory, spool,
// PostgreSQL), the binding and reading of rows and the spool's folding of
// queued rows are all made from these tables; a new column is one line here.
// So are the rows' output fields, which every reader writes alike: the
// command line's text, JSON and CSV, the web API, its exports and stream.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "inventory_rows.h"
#include "schema_versions.h"

namespace quillan::inventory {

enum class ColumnType {
  kText,
  kInteger,
  kTime,  // milliseconds since the epoch; timestamptz in PostgreSQL
  kName,  // one of a fixed set of words (an event kind, a state), text in the stores
};

// What happens to a column when a row meets an earlier version of itself.
enum class Merge {
  kKey,       // names the row
  kLater,     // the later row's value
  kEarliest,  // the smaller
  kLatest,    // the larger
};

// A value on its way into a store; text borrowed from the row.
using Value = std::variant<std::int64_t, std::string_view>;

// A value read back from a store, before it goes into a row.
struct Cell {
  std::int64_t number = 0;
  std::string text;
};

template <typename Row>
struct Field {
  const char* name;
  ColumnType type;
  Merge merge;
  int since;         // the schema version that added the column
  const char* fill;  // SQL literal that older rows take
  Value (*get)(const Row&);
  // False with `why` when the stored value is not one this build knows.
  bool (*set)(Row&, Cell&, std::string& why);
};

// A field of a row as readers show it. Its kind follows the stored column it
// shows: text (a word too), a number, or a time (RFC 3339 UTC text).
struct OutputField {
  const char* name;    // the JSON member and CSV column; in upper case, the text column's
  const char* column;  // the stored column shown; nullptr: the value handed beside the row
  bool noneWhenEmpty;  // an empty text or a 0 is no value: null, "-", an empty CSV field
  int textAt;          // its place in the tab-separated text line, from 0; -1: not there
  const char* help;    // what it holds, for --help and the manual
};

// One field's value in one row; no value is null in JSON.
struct OutputValue {
  enum class Kind { kText, kNumber, kTime };
  const OutputField* field;
  Kind kind;
  std::optional<std::variant<std::string, std::int64_t>> value;
};

enum class Conflict {
  kMerge,      // a row met again is merged, column by column
  kKeepFirst,  // a row met again is left as it is (an event delivered twice)
  kAppend,     // rows are only added, each a record of its own: no key
};

template <typename Row>
struct Table {
  const char* what;        // "device", "event": in messages
  const char* sqliteName;  // the table in a SQLite inventory and a spool
  const char* postgresName;
  const char* key;       // the key's columns, in the order of the stored index
  const char* order;     // how readers list the rows
  const char* sinceColumn;  // the time a reader's `since` compares with
  Conflict conflict;
  std::span<const Field<Row>> fields;
  // Names one row in a message: "event s1#5", "device s1 02:5C:B1:12:34:56".
  std::string (*label)(const Row&);
  // How readers show the row, in the order of JSON and CSV; empty for rows
  // that no reader lists.
  std::span<const OutputField> output;
  // A number the store gives each row as it is committed, never a writer
  // (the events' arrival): made by the store's own migration step, selected
  // after the declared columns and read into the row. Null: none.
  const Field<Row>* storeNumber = nullptr;
  // The schema version that made the table (schema_versions.h): its columns
  // came with it or later.
  int since = 1;
};

const Table<DeviceRow>& DeviceTable();
const Table<EventRow>& EventTable();
// Only in a shared database (the spool keeps its losses as counts).
const Table<SpoolGapRow>& SpoolGapTable();
const Table<HeartbeatRow>& HeartbeatTable();
// The schema version whose migration makes the heartbeat table.
inline constexpr int kHeartbeatsSince = 4;
// The version that brought the devices' and events' VLAN (older rows: 0,
// none). PostgreSQL had used 5 already, so it is 6 in every store: the
// SQLite inventory and the spool step over 5, which brings them nothing.
inline constexpr int kVlanSince = 6;
// The devices' IPv6 addresses: a declared table that this version makes.
const Table<Ipv6AddressRow>& Ipv6AddressTable();
inline constexpr int kIpv6Since = 7;
// The events' arrival numbers (EventRow::arrival), kept by each store.
inline constexpr int kArrivalSince = 8;
// The writers' counts of devices by (sensor, state, model) and of events by
// (sensor, kind), in the stores that readers ask (not the spool).
inline constexpr int kTalliesSince = 4;

// A version past every store's: a table with all of this build's columns.
inline constexpr int kEveryVersion = 1 << 30;

// Calls `f` with the declared table `which` names, whatever its row.
template <typename F>
decltype(auto) WithTable(DeclaredTable which, F&& f) {
  switch (which) {
    case DeclaredTable::kDevices: return f(DeviceTable());
    case DeclaredTable::kEvents: return f(EventTable());
    case DeclaredTable::kSpoolGaps: return f(SpoolGapTable());
    case DeclaredTable::kHeartbeats: return f(HeartbeatTable());
    case DeclaredTable::kIpv6Addresses: break;
  }
  return f(Ipv6AddressTable());
}

// A device's values as readers show it (its state as shown, device_watch.h),
// with its IPv6 addresses in one text: link-local ones first, separated by
// single spaces; their times are `history`'s.
std::vector<OutputValue> OutputValues(const DeviceRow& device,
                                      const std::vector<Ipv6AddressRow>& ipv6);
std::vector<OutputValue> OutputValues(const EventRow& event);
// The output fields' names, in the order of JSON and CSV, joined by ", ".
std::string OutputNames(std::span<const OutputField> fields);

// Folds a later version of a row into `kept` by the columns' merge rules.
template <typename Row>
void MergeRow(const Table<Row>& table, Row& kept, const Row& later) {
  for (const Field<Row>& f : table.fields) {
    if (f.merge == Merge::kKey) continue;
    const Value a = f.get(kept), b = f.get(later);
    bool takeLater = f.merge == Merge::kLater;
    if (f.merge == Merge::kEarliest) takeLater = b < a;
    if (f.merge == Merge::kLatest) takeLater = a < b;
    if (!takeLater) continue;
    Cell cell;
    if (const auto* n = std::get_if<std::int64_t>(&b)) cell.number = *n;
    else cell.text = std::string(std::get<std::string_view>(b));
    std::string ignored;
    f.set(kept, cell, ignored);
  }
}

}  // namespace quillan::inventory
