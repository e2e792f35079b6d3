// A device's VLAN in the watcher's rules: carried into its rows and events,
// and another VLAN on the same adapter is another place, as another adapter
// is (`moved`, damped alike when it flips).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_rules.h"

namespace quillan::inventory {
namespace {

constexpr Millis kMinute = 60 * 1000;
constexpr Millis kQuiet = 10 * kMinute;
constexpr char kMac[] = "02:5C:B1:44:02:00";

Sighting Seen(const char* ip, const char* adapter, std::uint16_t vlan, Millis time) {
  Sighting sighting{0, 0, adapter, time, time, vlan};
  EXPECT_TRUE(MacKey(kMac, sighting.mac));
  EXPECT_TRUE(Ipv4Value(ip, sighting.ip)) << ip;
  return sighting;
}

struct VlanStep {
  const char* ip;
  const char* adapter;
  std::uint16_t vlan;
  Millis time;
  const char* events;      // kinds in order
  const char* oldAdapter;  // of the last event; "" for none
};

std::string Kinds(const std::vector<EventRow>& events) {
  std::string kinds;
  for (const EventRow& e : events) kinds += (kinds.empty() ? "" : " ") + std::string(EventKindName(e.kind));
  return kinds;
}

TEST(VlanRules, AnotherVlanIsAMoveAndEveryRowCarriesItsVlan) {
  const struct {
    const char* name;
    std::vector<VlanStep> steps;
  } scenarios[] = {
      {"into another VLAN, out of the tags, to another adapter",
       {{"10.0.0.7", "eth0", 10, 0, "new", ""},
        {"10.0.0.7", "eth0", 10, 1000, "", ""},
        {"10.0.0.7", "eth0", 20, 2000, "moved", "eth0"},
        {"10.0.0.8", "eth0", 20, 3000, "ip-changed", ""},
        {"10.0.0.8", "eth0", 0, 4000, "moved", "eth0"},
        {"10.0.0.8", "eth1", 0, 5000, "moved", "eth0"},
        {"10.0.0.9", "eth0", 30, 6000, "ip-changed moved", "eth1"}}},
      // A device seen through two trunks that tag it differently.
      {"flip-flop between two VLANs",
       {{"10.0.0.7", "eth0", 10, 0, "new", ""},
        {"10.0.0.7", "eth0", 20, 1000, "moved", "eth0"},
        {"10.0.0.7", "eth0", 10, 2000, "moved", "eth0"},
        {"10.0.0.7", "eth0", 20, 3000, "flapping", "eth0"},
        {"10.0.0.7", "eth0", 10, 4000, "", ""}}},
  };
  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    EventRules rules("s1", RuleTimes{kQuiet, kMinute}, SensorState{});
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
      const VlanStep& step = scenario.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      InventoryChange change;
      rules.See(Seen(step.ip, step.adapter, step.vlan, step.time), change);
      EXPECT_EQ(step.events, Kinds(change.events));
      for (const EventRow& e : change.events) EXPECT_EQ(step.vlan, e.vlan);
      for (const DeviceRow& d : change.devices) EXPECT_EQ(step.vlan, d.vlan);
      if (!change.events.empty()) EXPECT_EQ(step.oldAdapter, change.events.back().oldAdapter);
      if (!change.events.empty()) EXPECT_FALSE(change.devices.empty());
    }
  }
}

// A restart goes on from the stored VLAN: the same is no event, another is.
TEST(VlanRules, GoesOnFromTheStoredVlan) {
  SensorState state;
  DeviceRow stored{"s1", kMac, "VB85LT", "10.0.0.7", "eth0", 500, 9000};
  stored.vlan = 20;
  state.devices.push_back(stored);
  EventRules rules("s1", RuleTimes{kQuiet, kMinute}, state);
  InventoryChange change;
  rules.See(Seen("10.0.0.7", "eth0", 20, 10000), change);
  EXPECT_EQ("", Kinds(change.events));
  rules.See(Seen("10.0.0.7", "eth0", 40, 11000), change);
  EXPECT_EQ("moved", Kinds(change.events));
  ASSERT_FALSE(change.devices.empty());
  EXPECT_EQ(40, change.devices.back().vlan);
}

// Two MACs on one IP are a conflict only within one broadcast domain: the
// same adapter and the same VLAN.
struct ClaimStep {
  const char* mac;  // nullptr: a sweep at `time`
  const char* ip;
  const char* adapter;
  std::uint16_t vlan;
  Millis time;
  const char* events;
};

TEST(VlanRules, ConflictsAreWithinOneAdapterAndVlan) {
  constexpr char kOther[] = "02:5C:B1:20:05:00";
  constexpr char kThird[] = "02:5C:B1:30:01:00";
  const struct {
    const char* name;
    std::vector<ClaimStep> steps;
  } scenarios[] = {
      {"one IP in two VLANs of one trunk",
       {{kMac, "10.0.0.7", "eth0", 10, 0, "new"}, {kOther, "10.0.0.7", "eth0", 20, 1000, "new"},
        {kMac, "10.0.0.7", "eth0", 10, 2000, ""}}},
      {"one IP on two adapters",
       {{kMac, "10.0.0.7", "eth0", 0, 0, "new"}, {kOther, "10.0.0.7", "eth1", 0, 1000, "new"}}},
      {"one IP tagged and untagged",
       {{kMac, "10.0.0.7", "eth0", 0, 0, "new"}, {kOther, "10.0.0.7", "eth0", 10, 1000, "new"}}},
      {"one IP within one VLAN",
       {{kMac, "10.0.0.7", "eth0", 10, 0, "new"},
        {kOther, "10.0.0.7", "eth0", 10, 1000, "new ip-conflict"},
        {kThird, "10.0.0.7", "eth0", 20, 2000, "new"},
        {kMac, "10.0.0.7", "eth0", 10, 3000, ""}}},
      // Leaving the VLAN is leaving the conflict: it ends once the quiet
      // time passes without two claims there.
      {"a member that moves to another VLAN leaves the conflict",
       {{kMac, "10.0.0.7", "eth0", 10, 0, "new"},
        {kOther, "10.0.0.7", "eth0", 10, 1000, "new ip-conflict"},
        {kOther, "10.0.0.7", "eth0", 20, 2000, "moved"},
        {kMac, "10.0.0.7", "eth0", 10, 3000, ""},
        {nullptr, nullptr, nullptr, 0, 3000 + kQuiet + 1, "ip-conflict-ended"},
        {kOther, "10.0.0.7", "eth0", 20, 3000 + kQuiet + 2, ""}}},
  };
  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    EventRules rules("s1", RuleTimes{kQuiet, kMinute}, SensorState{});
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
      const ClaimStep& step = scenario.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      InventoryChange change;
      if (step.mac == nullptr) {
        rules.Sweep(step.time, step.time, change);
      } else {
        Sighting sighting = Seen(step.ip, step.adapter, step.vlan, step.time);
        ASSERT_TRUE(MacKey(step.mac, sighting.mac));
        rules.See(sighting, change);
      }
      EXPECT_EQ(step.events, Kinds(change.events));
      for (const EventRow& e : change.events)
        if (e.kind == EventKind::kIpConflict) EXPECT_EQ(kMac, e.otherMac);
    }
  }
}

}  // namespace
}  // namespace quillan::inventory
