// Each store's schema versions, declared once beside the rows: how far each
// store goes, which of the declared tables it keeps, and the checks that tie
// a column's `since` to every store that keeps it.
//
// The versions are one line of numbers shared by all stores: a `since` of N
// means version N in the SQLite inventory, in the spool and in PostgreSQL
// alike. A number a store had nothing for is an empty step there, and no
// build ever wrote a store of that version (the SQLite inventory and the
// spool went from 4 to 6, when PostgreSQL had taken 5 for its counts). The
// spool ends at 7: the events' arrival numbers (8) are given by the store
// that keeps the events, never queued.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

namespace quillan::inventory {

// The declared tables (row_declaration.h) a store may keep.
enum class DeclaredTable { kDevices, kEvents, kSpoolGaps, kHeartbeats, kIpv6Addresses };

// What one version brings to a store besides the declared tables and
// columns, which come with their `since`: indexes, triggers, tables of the
// store's own. `more` follows `sql`, for a text kept elsewhere.
struct SchemaStep {
  int version;
  const char* sql;
  const char* more = "";
};

constexpr std::uint32_t VersionSet(std::initializer_list<int> versions) {
  std::uint32_t set = 0;
  for (const int v : versions) set |= std::uint32_t{1} << v;
  return set;
}

struct StoreSchema {
  const char* what;  // in messages and test names
  int current;       // the version this build writes; every store starts at 1
  // Versions no build wrote a store of: numbers this store stepped over.
  std::uint32_t neverWritten;
  std::span<const DeclaredTable> tables;
  // Whether it keeps the events' arrival numbers (EventTable().storeNumber).
  bool numbersEvents;

  constexpr bool Written(int version) const {
    return version >= 1 && version <= current && (neverWritten >> version & 1) == 0;
  }
  constexpr bool Keeps(DeclaredTable table) const {
    for (const DeclaredTable t : tables)
      if (t == table) return true;
    return false;
  }
};

inline constexpr DeclaredTable kInventoryTables[] = {
    DeclaredTable::kDevices, DeclaredTable::kEvents, DeclaredTable::kHeartbeats,
    DeclaredTable::kIpv6Addresses};
// The spool's own copy of the sensor's devices and its heartbeat are tables;
// events and IPv6 addresses wait in its queue, in their declared columns.
inline constexpr DeclaredTable kSpoolTables[] = {
    DeclaredTable::kDevices, DeclaredTable::kEvents, DeclaredTable::kHeartbeats,
    DeclaredTable::kIpv6Addresses};
inline constexpr DeclaredTable kPostgresTables[] = {
    DeclaredTable::kDevices, DeclaredTable::kEvents, DeclaredTable::kSpoolGaps,
    DeclaredTable::kHeartbeats, DeclaredTable::kIpv6Addresses};

// Stored files and databases out there carry these numbers: a version is
// only ever added, never renumbered.
inline constexpr StoreSchema kSqliteInventorySchema{"sqlite", 8, VersionSet({5}),
                                                    kInventoryTables, true};
inline constexpr StoreSchema kSpoolSchema{"spool", 7, VersionSet({5}), kSpoolTables, false};
inline constexpr StoreSchema kPostgresSchema{"postgres", 8, VersionSet({}), kPostgresTables, true};

inline constexpr const StoreSchema* kStoreSchemas[] = {&kSqliteInventorySchema, &kSpoolSchema,
                                                       &kPostgresSchema};

// A store's steps are one per version, in order, from 1 to its current.
constexpr bool OneStepPerVersion(std::span<const SchemaStep> steps, const StoreSchema& store) {
  if (steps.size() != static_cast<std::size_t>(store.current)) return false;
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (steps[i].version != static_cast<int>(i) + 1 || steps[i].sql == nullptr) return false;
  return true;
}

}  // namespace quillan::inventory
