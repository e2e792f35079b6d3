// What is wrong with the fleet, first on the overview: each kind of
// problem with its count and a link to the list of what has it.
#pragma once

#include <string>
#include <vector>

#include "fleet_view.h"

namespace quillan::serve {

// `notifier`: its failed deliveries are a problem too; without one (none
// has worked on the inventory) the item is left out.
std::string ProblemsPanelHtml(const FleetCounts& counts, const std::vector<Sensor>& sensors,
                              Millis now, const NotifierFigures& notifier = {});

}  // namespace quillan::serve
