// A device's intervals from its events: IPs, adapters, presence, per sensor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_history.h"

namespace quillan::inventory {
namespace {

EventRow Event(const char* sensor, EventKind kind, Millis time, const char* ip,
               const char* adapter, Millis silentSince = 0) {
  EventRow e{1, sensor, kind, time, "02:5C:B1:44:02:00", "VB85LT", ip, "", adapter, "", ""};
  e.silentSince = silentSince;
  return e;
}

std::string Text(const HistoryInterval& h) {
  return h.sensor + " " + h.what + " " + h.value + " " + std::to_string(h.from) + "-" +
         (h.to == 0 ? std::string("now") : std::to_string(h.to));
}

TEST(DeviceHistory, IpsAdaptersAndPresencePerSensor) {
  DeviceHistory history;
  for (const EventRow& e : {
           Event("s1", EventKind::kNew, 100, "10.0.0.7", "eth0"),
           Event("s2", EventKind::kNew, 150, "10.0.0.7", "br0"),
           Event("s1", EventKind::kIpChanged, 200, "10.0.0.8", "eth0"),
           Event("s1", EventKind::kMoved, 300, "10.0.0.8", "eth1"),
           Event("s1", EventKind::kIpConflict, 350, "10.0.0.8", "eth1"),
           Event("s1", EventKind::kGone, 900, "10.0.0.8", "eth1", 400),
           Event("s1", EventKind::kBack, 1000, "10.0.0.9", "eth1"),
       })
    history.Add(e);
  std::vector<std::string> texts;
  for (const HistoryInterval& h : history.Intervals()) texts.push_back(Text(h));
  EXPECT_EQ((std::vector<std::string>{
                "s1 online  100-900",         // until `gone`: a silence within the quiet time is no absence
                "s1 ip 10.0.0.7 100-200",
                "s1 adapter eth0 100-300",
                "s1 ip 10.0.0.8 200-1000",
                "s1 adapter eth1 300-now",
                "s1 online  1000-now",
                "s1 ip 10.0.0.9 1000-now",
                "s2 online  150-now",
                "s2 ip 10.0.0.7 150-now",
                "s2 adapter br0 150-now",
            }),
            texts);
}

}  // namespace
}  // namespace quillan::inventory
