/*
 * Gives the stored device counts back as rows of the same tab-separated text, with the state
 * replaced by the one readers see. Silent sensors are handled from the first count alone, unheard
 * adapters by a second count whose rows are moved from their stored state. A map from row text to
 * a signed number gathers both, and the output is filled from it only when all counts succeeded.
 */
#include "shown_counts.h"

#include <algorithm>
#include <map>
#include <set>

namespace quillan::inventory {
namespace {

struct Group {
  std::string sensor, state, model;
};

// The third field runs to the end, so a further tab stays in the model. With fewer than two tabs
// `out` is left alone.
bool Split(const std::string& text, Group& out) {
  const std::size_t tab = text.find('\t');
  const std::size_t second = tab == std::string::npos ? tab : text.find('\t', tab + 1);
  if (second == std::string::npos) return false;
  out = {text.substr(0, tab), text.substr(tab + 1, second - tab - 1), text.substr(second + 1)};
  return true;
}

std::string Join(const std::string& sensor, const std::string& state, const std::string& model) {
  return sensor + '\t' + state + '\t' + model;
}

}  // namespace

bool CountShownDevices(InventoryReader& reader, const DeviceWatch& watch,
                       std::vector<CountRow>& out, std::string& error) {
  out.clear();
  std::vector<CountRow> stored;
  if (!reader.Count(CountOf::kDevicesBySensorStateAndModel, {}, 0, stored, error)) return false;
  const Unheard where = watch.Where();
  const std::set<std::string> silent(where.sensors.begin(), where.sensors.end());
  const std::string gone = DeviceStateName(DeviceState::kGone);
  const std::string unwatched = DeviceStateName(DeviceState::kUnwatched);
  std::map<std::string, std::int64_t> shown;
  for (const CountRow& row : stored) {
    Group g;
    // A row that does not split is kept under its own text, not dropped.
    if (Split(row.group, g) && silent.count(g.sensor) != 0 && g.state != gone)
      shown[Join(g.sensor, unwatched, g.model)] += static_cast<std::int64_t>(row.count);
    else
      shown[row.group] += static_cast<std::int64_t>(row.count);
  }
  if (!where.adapters.empty()) {
    DeviceFilter unheard;
    unheard.state = DeviceState::kUnwatched;
    unheard.unheard.adapters = where.adapters;
    std::vector<CountRow> moved;
    if (!reader.Count(CountOf::kDevicesBySensorStateAndModel, unheard, 0, moved, error))
      return false;
    for (const CountRow& row : moved) {
      Group g;
      if (!Split(row.group, g)) continue;
      // Signed, since the second count may see devices the first did not; what ends at zero or
      // below is left out.
      shown[row.group] -= static_cast<std::int64_t>(row.count);
      shown[Join(g.sensor, unwatched, g.model)] += static_cast<std::int64_t>(row.count);
    }
  }
  for (const auto& [group, n] : shown)
    if (n > 0) out.push_back({group, static_cast<std::uint64_t>(n)});
  return true;
}

}  // namespace quillan::inventory
