// A reader that opens its inventory again before the next call once a call
// has failed, or once its SQLite file was replaced or removed: a database
// that went away and came back (a restart, a lost connection, a restore) is
// read again without restarting quillan serve. A call that cannot open it
// says why, as the failed call did.
//
// A database server that cannot be reached is asked again after a wait
// that doubles from half a second up to half a minute (StoreLimits); meanwhile calls fail
// at once, their error starting with kStoreUnavailable (server_log.h), so
// that pages answer without waiting on a server that is away.
#pragma once

#include <memory>
#include <string>

#include "inventory_store.h"
#include "serve_limits.h"

namespace quillan::serve {

std::unique_ptr<inventory::InventoryReader> ReopeningReader(
    std::string location, const StoreLimits& limits,
    std::unique_ptr<inventory::InventoryReader> opened);

}  // namespace quillan::serve
