// What a notifier working on an inventory owes and has done, as its readers
// (`quillan sensors`, `quillan notify --status`, the web's metrics) show it:
// per channel the deliveries waiting, given up and made, and per sensor the
// events stored that the notifier has not yet taken.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "delivery_state.h"
#include "inventory_store.h"

namespace quillan::notify {

struct NotifierHealth {
  std::vector<DeliveryCounts> channels;
  // Sensor -> events not yet taken. A sensor's events are numbered without
  // gaps, so this is its last number less the notifier's cursor.
  std::map<std::string, std::int64_t> backlog;
};

// Every sensor that has stored an event.
bool ListEventSensors(inventory::InventoryReader& reader, std::vector<std::string>& out,
                      std::string& error);
// The sensor's last stored event number; 0 when it has none.
bool LastSequence(inventory::InventoryReader& reader, const std::string& sensor,
                  std::int64_t& out, std::string& error);

// False with `error` when no notifier has worked on the inventory at
// `location` (whose events `reader` reads) or its tables cannot be read.
bool ReadNotifierHealth(const std::string& location, inventory::InventoryReader& reader,
                        NotifierHealth& out, std::string& error);

}  // namespace quillan::notify
