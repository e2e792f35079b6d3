// The fleet counted as readers show it (device_watch.h): by sensor, state
// and model, with `unwatched` for the devices, not gone, where no sensor
// listens now.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#include "device_watch.h"
#include "inventory_store.h"

namespace quillan::inventory {

// (sensor, state's word as shown, model) -> devices.
using ShownCounts = std::map<std::tuple<std::string, std::string, std::string>, std::uint64_t>;

// A sensor that does not listen costs nothing more than the writer's
// counts; an unheard adapter of one that does, a count of its devices.
bool CountShownDevices(InventoryReader& reader, const DeviceWatch& watch, ShownCounts& out,
                       std::string& error);

}  // namespace quillan::inventory
