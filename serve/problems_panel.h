// What is wrong with the fleet, first on the overview: each kind of
// problem with its count and a link to the list of what has it.
#pragma once

#include <string>
#include <vector>

#include "fleet_view.h"

namespace quillan::serve {

std::string ProblemsPanelHtml(const FleetCounts& counts, const std::vector<Sensor>& sensors,
                              Millis now);

}  // namespace quillan::serve
