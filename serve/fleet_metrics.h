// The fleet in the Prometheus text exposition format (version 0.0.4),
// named by Prometheus' rules: units in names, labels not in names, `_info`
// for what describes the program.
#pragma once

#include <string>
#include <vector>

#include "fleet_view.h"

namespace quillan::serve {

struct FleetFigures {
  // Whether the inventory answered this scrape; without it only what serve
  // knows of itself is said.
  bool storeUp = false;
  Shared<FleetCounts> counts;
  std::vector<Sensor> sensors;
  Shared<std::vector<Device>> problems;  // devices that are not online
  NotifierFigures notifier;
  Millis now = 0;
};

std::string MetricsText(const FleetFigures& figures);

}  // namespace quillan::serve
