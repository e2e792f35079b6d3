// Devices, events and sensors as JSON objects, in the shape of the command
// line's --json lines: snake_case keys, numbers as numbers, RFC 3339 UTC
// times with milliseconds, null for a value that is missing.
#pragma once

#include <string>
#include <vector>

#include "fleet_view.h"

namespace quillan::serve {

// Items as a JSON array, each written by `write`.
template <typename T, typename Write>
std::string JsonArray(const std::vector<T>& items, Write write) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += write(items[i]);
  }
  return out + "]";
}

// A device and an event with the output fields the inventory declares for
// them (row_declaration.h): the keys and values of the commands' --json.
std::string DeviceJson(const Device& d, const std::vector<inventory::Ipv6AddressRow>& ipv6);
std::string EventJson(const Event& e);
std::string SensorJson(const Sensor& s);
// A device's history: its rows, its intervals (in the shape of `quillan
// history --json`), its events and its IPv6 addresses.
std::string HistoryJson(const DeviceHistory& h);

// The CSV header and rows of the same fields, as `--csv` has them.
const std::string& DeviceCsvHeader();
const std::string& EventCsvHeader();
std::string DeviceCsv(const Device& d, const std::vector<inventory::Ipv6AddressRow>& ipv6);
std::string EventCsv(const Event& e);

}  // namespace quillan::serve
