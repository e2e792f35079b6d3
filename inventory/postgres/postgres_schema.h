// The inventory's tables in PostgreSQL, versioned as the SQLite file is:
// created by whichever watcher comes first, migrated by the first newer one.
#pragma once

#include <libpq-fe.h>

#include <string>

#include "schema_versions.h"

namespace quillan::inventory {

// The version this program writes (schema_versions.h).
constexpr int kPostgresSchemaVersion = kPostgresSchema.current;

// Taken by a writer's transaction before it adds events, held to its end:
// an event numbered later (kArrivalSince) is never visible before one
// numbered earlier, so a reader that follows the numbers misses none.
inline constexpr char kArrivalLock[] = "SELECT pg_advisory_xact_lock(7140218530117)";

// Creates or migrates the tables in one transaction under an advisory lock,
// so that watchers starting at once on an empty database create one schema.
// Refuses (false, `error`) a schema of a newer version. `version` is the
// schema's version after the call; `sqlState` the code of a failure.
bool EnsurePostgresSchema(PGconn* c, int& version, std::string& error,
                          std::string* sqlState = nullptr);

// For readers, which create nothing: false with `error` when there is no
// inventory there, or one of a newer version. An older one is read as it is.
bool CheckPostgresSchema(PGconn* c, int& version, std::string& error,
                         std::string* sqlState = nullptr);

}  // namespace quillan::inventory
