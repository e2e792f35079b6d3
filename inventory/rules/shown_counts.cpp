/*
 * Turns the stored device counts into the counts readers see, in a map keyed by sensor, shown
 * state and model. One count of everything comes first, and the rows of silent sensors change
 * state in memory. Only when some adapters are unheard does a second, filtered count say how many
 * more devices to move. The output is filled at the very end, so a failed count leaves it empty.
 */
#include "shown_counts.h"

#include <set>
#include <vector>

namespace quillan::inventory {
namespace {

using Group = ShownCounts::key_type;

// A row of CountOf::kDevicesBySensorStateAndModel ("sensor\tstate\tmodel").
bool Split(const std::string& text, Group& out) {
  const std::size_t tab = text.find('\t');
  const std::size_t second = tab == std::string::npos ? tab : text.find('\t', tab + 1);
  if (second == std::string::npos) return false;
  out = {text.substr(0, tab), text.substr(tab + 1, second - tab - 1), text.substr(second + 1)};
  return true;
}

}  // namespace

bool CountShownDevices(InventoryReader& reader, const DeviceWatch& watch, ShownCounts& out,
                       std::string& error) {
  out.clear();
  std::vector<CountRow> stored;
  if (!reader.Count(CountOf::kDevicesBySensorStateAndModel, {}, 0, stored, error)) return false;
  const Unheard where = watch.Where();
  const std::set<std::string> silent(where.sensors.begin(), where.sensors.end());
  const std::string gone = DeviceStateName(DeviceState::kGone);
  const std::string unwatched = DeviceStateName(DeviceState::kUnwatched);
  // Signed while moving: the second count may see a write the first did not.
  std::map<Group, std::int64_t> shown;
  for (const CountRow& row : stored) {
    Group g;
    if (!Split(row.group, g)) continue;
    // Rows that now share a key add up: 4 and 3 devices of one model in two states become 7
    // unwatched.
    if (silent.count(std::get<0>(g)) != 0 && std::get<1>(g) != gone) std::get<1>(g) = unwatched;
    shown[g] += static_cast<std::int64_t>(row.count);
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
      // Moved out of the stored state into unwatched: 10 stored with 3 moved shows 7 and 3.
      shown[g] -= static_cast<std::int64_t>(row.count);
      std::get<1>(g) = unwatched;
      shown[g] += static_cast<std::int64_t>(row.count);
    }
  }
  for (const auto& [group, n] : shown)
    if (n > 0) out[group] = static_cast<std::uint64_t>(n);
  return true;
}

}  // namespace quillan::inventory
