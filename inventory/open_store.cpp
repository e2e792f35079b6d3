// Which store a location names: a PostgreSQL connection text, or else a
// file path.
#include "inventory_store.h"
#include "postgres_connection.h"
#include "postgres_store.h"
#include "sqlite_store.h"

namespace quillan::inventory {

std::unique_ptr<InventoryStore> OpenInventoryStore(const std::string& location,
                                                   StoreAccess access, std::string& error) {
  // "host=db1 dbname=inv" goes to PostgreSQL, while "./host=db1" goes to SQLite, because a leading
  // '.' or '/' marks a path.
  if (IsPostgresLocation(location)) return OpenPostgresStore(location, access, error);
  return OpenSqliteStore(location, access, error);
}

std::unique_ptr<InventoryReader> OpenInventoryReader(const std::string& location,
                                                     std::string& error,
                                                     const ReaderLimits& limits) {
  // Neither of the limits reaches SQLite; they bound only the connection and the answers of a
  // PostgreSQL server.
  if (!IsPostgresLocation(location)) return OpenSqliteStore(location, StoreAccess::kReader, error);
  auto store = OpenPostgresStore(location, StoreAccess::kReader, error, limits.connectSeconds);
  // An answerMs of 0 or less sets no limit. A limit that cannot be set fails the whole open, so no
  // reader is returned without it.
  if (store != nullptr && limits.answerMs > 0 && !store->LimitAnswers(limits.answerMs, error)) {
    error = ConnectionLabel(location) + ": " + error;
    return nullptr;
  }
  return store;
}

}  // namespace quillan::inventory
