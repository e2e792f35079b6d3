/*
 * Picks the channels for an event or a sensor's notice, and holds back events that repeat a matter
 * already open. Both ChannelsFor overloads walk the rules in order and gather the channels of
 * those that match, skipping channels already gathered. Admit changes its set in memory and notes
 * the same change in the flush, so memory and tables agree only once that flush is recorded.
 */
#include "event_routing.h"

#include <algorithm>

namespace quillan::notify {
namespace {

using inventory::EventKind;
using inventory::EventRow;

// An empty set is no filter: it lets every value through.
template <typename T>
bool Allows(const std::set<T>& allowed, const T& value) {
  return allowed.empty() || allowed.count(value) != 0;
}

// What opens a matter and what closes it; the subject is the conflict's IP
// or the flapping device's MAC, at one sensor.
struct MatterRule {
  EventKind opens, closes;
  const char* kind;
  std::string EventRow::*subject;
};
const MatterRule kMatters[] = {
    {EventKind::kIpConflict, EventKind::kIpConflictEnded, "ip-conflict", &EventRow::ip},
    {EventKind::kFlapping, EventKind::kFlappingEnded, "flapping", &EventRow::mac},
};

}  // namespace

std::vector<std::string> ChannelsFor(const EventRow& e, const std::vector<RuleConfig>& rules) {
  std::vector<std::string> out;
  for (const RuleConfig& r : rules) {
    // eventsGiven tells an absent list from an empty one: a list given but empty matches no event.
    if ((r.eventsGiven && r.events.count(e.kind) == 0) || !Allows(r.sensors, e.sensor) || !Allows(r.models, e.model) ||
        !Allows(r.states, StateAfter(e.kind)))
      continue;
    for (const std::string& c : r.channels)
      if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  return out;
}

std::vector<std::string> ChannelsFor(const SensorNotice& n, const std::vector<RuleConfig>& rules) {
  std::vector<std::string> out;
  for (const RuleConfig& r : rules) {
    // Here an empty set matches nothing, so a rule without sensorStates gets no notices.
    if (r.sensorStates.count(n.state) == 0 || !Allows(r.sensors, n.sensor) || !r.models.empty() ||
        !r.states.empty())
      continue;
    for (const std::string& c : r.channels)
      if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  return out;
}

bool OpenMatters::Admit(const EventRow& e, Flush& flush) {
  for (const MatterRule& m : kMatters) {
    const OpenMatter matter{m.kind, e.sensor, e.*m.subject};
    if (e.kind == m.opens) {
      if (!open_.insert(matter).second) return false;
      flush.matters.push_back({matter, true});
      return true;
    }
    if (e.kind == m.closes) {
      // A closing event passes even when nothing was open, but then leaves nothing to record.
      if (open_.erase(matter) != 0) flush.matters.push_back({matter, false});
      return true;
    }
  }
  return true;
}

}  // namespace quillan::notify
