#include "device_history.h"

#include <algorithm>

namespace quillan::inventory {

DeviceHistory::Sensor& DeviceHistory::SensorOf(const std::string& name) {
  for (Sensor& s : sensors_)
    if (s.name == name) return s;
  sensors_.push_back(Sensor{name});
  return sensors_.back();
}

void DeviceHistory::Close(std::size_t& open, Millis to) {
  if (open == kNone) return;
  intervals_[open].to = to;
  open = kNone;
}

void DeviceHistory::Start(std::size_t& open, const std::string& sensor, const char* what,
                          const std::string& value, Millis from) {
  Close(open, from);
  intervals_.push_back(HistoryInterval{sensor, what, value, from, 0});
  open = intervals_.size() - 1;
}

void DeviceHistory::Add(const EventRow& e) {
  Sensor& s = SensorOf(e.sensor);
  // A value that changes, or the first one a sensor's events show (its
  // `new` may be older than the events kept).
  const auto follow = [&](std::size_t& open, const char* what, const std::string& value) {
    if (open == kNone || intervals_[open].value != value) Start(open, e.sensor, what, value, e.time);
  };
  switch (e.kind) {
    case EventKind::kGone:
      // Present until the sensor judged it gone: a silence shorter than the
      // quiet time is no absence, before the last frame or after it, and
      // the intervals then meet the events (gone ends one, back starts the
      // next). The last-seen time stays the gone event's own.
      Close(s.online, e.time);
      break;
    case EventKind::kIpConflictEnded:
      // The conflict's IP, which its MAC may have left.
      break;
    case EventKind::kNew:
    case EventKind::kBack:
      if (s.online == kNone) Start(s.online, e.sensor, "online", "", e.time);
      [[fallthrough]];
    default:
      // No IPv4 (a device heard over IPv6 alone), or a conflict over one of
      // its IPv6 addresses: its IP is as it was.
      if (!e.ip.empty() && e.ip.find(':') == std::string::npos) follow(s.ip, "ip", e.ip);
      follow(s.adapter, "adapter", e.adapter);
  }
}

void DeviceHistory::Add(const Ipv6AddressRow& a) {
  intervals_.push_back(HistoryInterval{
      a.sensor, a.scope == Ipv6Scope::kLinkLocal ? "ipv6-link-local" : "ipv6-global", a.address,
      a.firstSeen, a.lastSeen});
}

std::vector<HistoryInterval> DeviceHistory::Intervals() const {
  std::vector<HistoryInterval> sorted = intervals_;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const HistoryInterval& a, const HistoryInterval& b) {
                     return a.sensor < b.sensor;
                   });
  return sorted;
}

}  // namespace quillan::inventory
