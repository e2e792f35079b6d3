// The inventory in one SQLite file: one writer (the watcher, which holds the
// file for its life), any number of readers beside it, write-ahead logging,
// the schema's version in `user_version`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "inventory_store.h"
#include "schema_versions.h"

namespace quillan::inventory {

// "QINV": marks the file as an inventory, so that another program's
// database is told apart from an empty one.
inline constexpr int kSqliteApplicationId = 0x51494E56;
// The schema this build writes (schema_versions.h); files of older versions are migrated on a
// writer's open and read as they are by readers, files of newer ones are
// refused.
inline constexpr int kSqliteSchemaVersion = kSqliteInventorySchema.current;
// A writer refreshes the planner's statistics (ANALYZE) from this many
// devices on, whenever they have grown tenfold since the last.
inline constexpr std::int64_t kStatisticsFrom = 1000;

std::unique_ptr<InventoryStore> OpenSqliteStore(const std::string& path, StoreAccess access,
                                                std::string& error);

}  // namespace quillan::inventory
