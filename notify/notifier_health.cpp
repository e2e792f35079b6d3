#include "notifier_health.h"

#include <algorithm>

namespace quillan::notify {

// The event counts group by kind and sensor ("KIND SENSOR"), from the
// writer's own tallies: no walk over the events.
bool ListEventSensors(inventory::InventoryReader& reader, std::vector<std::string>& out,
                      std::string& error) {
  std::vector<inventory::CountRow> rows;
  if (!reader.Count(inventory::CountOf::kEventsByKindAndSensor, {}, 0, rows, error)) return false;
  for (const inventory::CountRow& r : rows) {
    const std::size_t space = r.group.find(' ');
    if (space == std::string::npos) continue;
    std::string sensor = r.group.substr(space + 1);
    if (std::find(out.begin(), out.end(), sensor) == out.end()) out.push_back(std::move(sensor));
  }
  return true;
}

bool LastSequence(inventory::InventoryReader& reader, const std::string& sensor,
                  std::int64_t& out, std::string& error) {
  inventory::EventListQuery q;
  q.sensor = sensor;
  q.afterSequence = 0;
  q.newestFirst = true;
  q.limit = 1;
  out = 0;
  return reader.ListEvents(q, [&](const inventory::EventRow& e) {
    out = e.sequence;
    return false;
  }, error);
}

bool ReadNotifierHealth(const std::string& location, inventory::InventoryReader& reader,
                        NotifierHealth& out, std::string& error) {
  out = {};
  const std::unique_ptr<DeliveryState> state = DeliveryState::OpenExisting(location, error);
  std::map<std::string, std::int64_t> cursors;
  if (state == nullptr || !state->Counts(out.channels, error) ||
      !state->LoadCursors(cursors, error))
    return false;
  std::vector<std::string> sensors;
  if (!ListEventSensors(reader, sensors, error)) return false;
  for (const std::string& sensor : sensors) {
    std::int64_t last = 0;
    if (!LastSequence(reader, sensor, last, error)) return false;
    // A sensor without a cursor came after the notifier's first start: all
    // of its events are still to be taken.
    const auto cursor = cursors.find(sensor);
    out.backlog[sensor] = std::max<std::int64_t>(0, last - (cursor == cursors.end() ? 0 : cursor->second));
  }
  return true;
}

}  // namespace quillan::notify
