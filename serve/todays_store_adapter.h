// The adapter to today's inventory store: a FleetView over the reader that
// inventory/ offers now (a walk over every device and every event). It reads
// the whole store for each call and filters, sorts and pages in memory, which
// is right for the few thousand devices of a site and wrong for a million:
// it is to be replaced by queries run in the database (filters in WHERE,
// keyset paging in ORDER BY ... LIMIT, counts in GROUP BY). States and
// heartbeats that today's store does not keep (gone, conflict, flapping,
// sensor heartbeats) come back empty.
#pragma once

#include <memory>
#include <string>

#include "fleet_view.h"

namespace quillan::serve {

// Opens the inventory at `location` (file path or PostgreSQL connection
// text) as a reader. Null with `error` naming the cause when it cannot.
std::unique_ptr<FleetView> OpenTodaysStoreFleetView(const std::string& location,
                                                    std::string& error);

}  // namespace quillan::serve
