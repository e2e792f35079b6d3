// The fleet in the Prometheus text exposition format (version 0.0.4).
#pragma once

#include <string>
#include <vector>

#include "fleet_view.h"

namespace quillan::serve {

std::string MetricsText(const FleetCounts& counts, const std::vector<Sensor>& sensors);

}  // namespace quillan::serve
