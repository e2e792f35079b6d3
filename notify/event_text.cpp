/*
 * Turns a rollup of events and sensor notices into a title and a body, and judges whether it is
 * urgent. The title has a special form for a single change and otherwise counts changes by kind.
 * The body gives one line per change, notices first, with times written by the caller's
 * EventWriting.
 */
#include "event_text.h"

#include <map>
#include <set>

namespace quillan::notify {

using inventory::EventKind;
using inventory::EventRow;

std::string RollupTitle(const Rollup& rollup) {
  const std::vector<EventRow>& events = rollup.events;
  // A set names each sensor once and in sorted order, whatever the order of the events.
  std::set<std::string> sensors;
  for (const EventRow& e : events) sensors.insert(e.sensor);
  for (const SensorNotice& n : rollup.notices) sensors.insert(n.sensor);
  std::string where;
  for (const std::string& s : sensors) where += (where.empty() ? "" : ", ") + s;
  if (events.empty() && rollup.notices.size() == 1)
    return "sensor " + rollup.notices.front().sensor + ": " + rollup.notices.front().state;
  if (events.size() == 1 && rollup.notices.empty()) {
    const EventRow& e = events.front();
    return std::string(inventory::EventKindName(e.kind)) + ": " + e.model + " " + e.mac + " at " +
           where;
  }
  // The map sorts the kinds by name. One notice "silent" and one "listening" at berlin give "2
  // changes at berlin: 1 sensor listening, 1 sensor silent".
  std::map<std::string, int> byKind;
  for (const EventRow& e : events) ++byKind[inventory::EventKindName(e.kind)];
  for (const SensorNotice& n : rollup.notices) ++byKind["sensor " + n.state];
  std::string kinds;
  for (const auto& [kind, n] : byKind) kinds += (kinds.empty() ? "" : ", ") + std::to_string(n) + " " + kind;
  return std::to_string(events.size() + rollup.notices.size()) + " changes at " + where + ": " + kinds;
}

std::string RollupBody(const Rollup& rollup, const EventWriting& writing) {
  std::string body;
  for (const SensorNotice& n : rollup.notices)
    body += "sensor " + n.sensor + " " + n.state + " (was " + n.previous + "), " + writing.time(n.time) + "\n";
  for (const EventRow& e : rollup.events) {
    body += std::string(inventory::EventKindName(e.kind)) + " " + e.mac + " " + e.model + " " +
            e.ip + " on " + e.adapter + " at " + e.sensor + ", " + writing.time(e.time);
    if (!e.oldIp.empty()) body += " (was " + e.oldIp + ")";
    if (!e.oldAdapter.empty()) body += " (was on " + e.oldAdapter + ")";
    if (!e.otherMac.empty()) body += " (with " + e.otherMac + ")";
    // A silentSince of 0 means there is no such time to show.
    if (e.silentSince != 0) body += " (silent since " + writing.time(e.silentSince) + ")";
    body += "\n";
  }
  return body;
}

// One urgent entry is enough. For notices the test is by exclusion: a state other than "listening"
// and "stopped" counts as urgent, including one added later.
bool Urgent(const Rollup& rollup) {
  for (const EventRow& e : rollup.events)
    if (e.kind == EventKind::kGone || e.kind == EventKind::kIpConflict) return true;
  for (const SensorNotice& n : rollup.notices)
    if (n.state != "listening" && n.state != "stopped") return true;
  return false;
}

}  // namespace quillan::notify
