#include "event_text.h"

#include <map>
#include <set>

namespace quillan::notify {

using inventory::EventKind;
using inventory::EventRow;

std::string EventsTitle(const std::vector<EventRow>& events) {
  if (events.empty()) return "no change";
  std::set<std::string> sensors;
  for (const EventRow& e : events) sensors.insert(e.sensor);
  std::string where;
  for (const std::string& s : sensors) where += (where.empty() ? "" : ", ") + s;
  if (events.size() == 1) {
    const EventRow& e = events.front();
    return std::string(inventory::EventKindName(e.kind)) + ": " + e.model + " " + e.mac + " at " +
           where;
  }
  std::map<std::string, int> byKind;
  for (const EventRow& e : events) ++byKind[inventory::EventKindName(e.kind)];
  std::string kinds;
  for (const auto& [kind, n] : byKind) kinds += (kinds.empty() ? "" : ", ") + std::to_string(n) + " " + kind;
  return std::to_string(events.size()) + " changes at " + where + ": " + kinds;
}

std::string EventsBody(const std::vector<EventRow>& events, const EventWriting& writing) {
  std::string body;
  for (const EventRow& e : events) {
    body += std::string(inventory::EventKindName(e.kind)) + " " + e.mac + " " + e.model + " " +
            e.ip + " on " + e.adapter + " at " + e.sensor + ", " + writing.time(e.time);
    if (!e.oldIp.empty()) body += " (was " + e.oldIp + ")";
    if (!e.oldAdapter.empty()) body += " (was on " + e.oldAdapter + ")";
    if (!e.otherMac.empty()) body += " (with " + e.otherMac + ")";
    if (e.silentSince != 0) body += " (silent since " + writing.time(e.silentSince) + ")";
    body += "\n";
  }
  return body;
}

bool Urgent(const std::vector<EventRow>& events) {
  for (const EventRow& e : events)
    if (e.kind == EventKind::kGone || e.kind == EventKind::kIpConflict) return true;
  return false;
}

}  // namespace quillan::notify
