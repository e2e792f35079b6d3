// Devices, events and sensors as JSON objects, in the shape of the command
// line's --json lines (tests/cli/output_shapes.h): snake_case keys, numbers
// as numbers, RFC 3339 UTC times with milliseconds, null for a value that
// is missing. A device also has its state, last.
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

std::string DeviceJson(const Device& d);
std::string EventJson(const Event& e);
std::string SensorJson(const Sensor& s);
// A device's history: its rows, IP and adapter spans, presence and events.
std::string HistoryJson(const DeviceHistory& h);

// The CSV header and rows of the same fields.
extern const char kDeviceCsvHeader[];
extern const char kEventCsvHeader[];
std::string DeviceCsv(const Device& d);
std::string EventCsv(const Event& e);

}  // namespace quillan::serve
