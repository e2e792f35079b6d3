// Which store a location names. Today every location is a file path.
#include "inventory_store.h"
#include "sqlite_store.h"

namespace quillan::inventory {

std::unique_ptr<InventoryStore> OpenInventoryStore(const std::string& location,
                                                   StoreAccess access, std::string& error) {
  return OpenSqliteStore(location, access, error);
}

}  // namespace quillan::inventory
