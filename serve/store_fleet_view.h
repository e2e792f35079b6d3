// The FleetView over the inventory's reader role: every filter, sort, page
// and count is one query run in the database (inventory/interface/reader_queries.h),
// so a page of a million devices costs what a page of a hundred does.
#pragma once

#include <memory>
#include <string>

#include "fleet_view.h"
#include "serve_limits.h"

namespace quillan::serve {

// A devices page counts the matching devices up to this many and then says
// "at least": counting a million rows for every page would cost more than
// the page.
inline constexpr std::uint64_t kMatchingCountLimit = 10000;

// Opens the inventory at `location` (file path or PostgreSQL connection
// text) as the readers that calls share. Null with `error` naming the
// cause when it cannot.
std::unique_ptr<FleetView> OpenStoreFleetView(const std::string& location, std::string& error,
                                              const StoreLimits& limits = {});

}  // namespace quillan::serve
