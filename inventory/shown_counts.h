// The fleet counted as readers show it (device_watch.h): by sensor, state
// and model, with `unwatched` for the devices, not gone, where no sensor
// listens now.
#pragma once

#include <string>
#include <vector>

#include "device_watch.h"
#include "inventory_store.h"

namespace quillan::inventory {

// Rows as CountOf::kDevicesBySensorStateAndModel gives them
// ("sensor\tstate\tmodel"), the state as shown. A sensor that does not
// listen costs nothing more than the writer's counts; an unheard adapter of
// one that does, a count of its devices.
bool CountShownDevices(InventoryReader& reader, const DeviceWatch& watch,
                       std::vector<CountRow>& out, std::string& error);

}  // namespace quillan::inventory
