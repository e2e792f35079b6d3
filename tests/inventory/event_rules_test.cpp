// The watcher's rules played with chosen times: which sightings make which
// events and which writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_rules.h"

namespace quillan::inventory {
namespace {

constexpr Millis kMinute = 60 * 1000;
constexpr Millis kQuiet = 10 * kMinute;
constexpr char kMac[] = "02:5C:B1:44:02:00";
constexpr char kOther[] = "02:5C:B1:20:05:00";

struct Step {
  const char* mac;
  const char* ip;
  const char* adapter;
  Millis time;
  // What the step must produce: event kinds in order ("new ip-changed"),
  // whole rows written and last-seen touches.
  std::string events;
  int rows;
  int touches;
};

std::string Kinds(const std::vector<EventRow>& events) {
  std::string kinds;
  for (const EventRow& e : events) kinds += (kinds.empty() ? "" : " ") + std::string(EventKindName(e.kind));
  return kinds;
}

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

// A once-a-second flip between two values makes an event per step at most
// three times in a quiet time: the first change, the first return, nothing
// after; the row follows at the touch pace.
std::vector<Step> Alternating(bool adapters, int seconds) {
  std::vector<Step> steps;
  for (int i = 0; i < seconds; ++i) {
    const bool odd = i % 2 == 1;
    steps.push_back(Step{kMac, adapters ? "10.0.0.7" : (odd ? "10.0.0.8" : "10.0.0.7"),
                         adapters ? (odd ? "eth1" : "eth0") : "eth0", i * 1000, "", 0, 0});
  }
  const char* kind = adapters ? "moved" : "ip-changed";
  steps[0].events = "new";
  steps[0].rows = 1;
  steps[1].events = kind;
  steps[1].rows = 1;
  steps[2].events = kind;
  steps[2].rows = 1;
  // Damped changes wait for the write a minute after the last one (the
  // second return's, at 2 s), which writes the whole row.
  steps[62].rows = 1;
  return steps;
}

TEST(EventRules, Scenarios) {
  const std::vector<Scenario> scenarios = {
      {"repeats write last-seen once a minute",
       {{kMac, "10.0.0.7", "eth0", 0, "new", 1, 0},
        {kMac, "10.0.0.7", "eth0", 1000, "", 0, 0},
        {kMac, "10.0.0.7", "eth0", kMinute - 1, "", 0, 0},
        {kMac, "10.0.0.7", "eth0", kMinute, "", 0, 1},
        {kMac, "10.0.0.7", "eth0", kMinute + 5, "", 0, 0},
        {kMac, "10.0.0.7", "eth0", 2 * kMinute + 5, "", 0, 1}}},
      {"ip change, move, both, another device",
       {{kMac, "10.0.0.7", "eth0", 0, "new", 1, 0},
        {kMac, "10.0.0.9", "eth0", 1000, "ip-changed", 1, 0},
        {kMac, "10.0.0.9", "eth1", 2000, "moved", 1, 0},
        {kMac, "10.0.0.5", "eth0", 3000, "ip-changed moved", 1, 0},
        {kOther, "10.0.0.7", "eth0", 4000, "new", 1, 0}}},
      {"back after more than the quiet time, not at it",
       {{kMac, "10.0.0.7", "eth0", 0, "new", 1, 0},
        {kMac, "10.0.0.7", "eth0", kQuiet, "", 0, 1},
        {kMac, "10.0.0.7", "eth0", 2 * kQuiet + 1, "back", 1, 0},
        {kMac, "10.0.0.8", "eth1", 4 * kQuiet, "back ip-changed moved", 1, 0}}},
      {"a late frame changes nothing",
       {{kMac, "10.0.0.7", "eth0", 5000, "new", 1, 0},
        {kMac, "10.0.0.9", "eth1", 4000, "", 0, 0}}},
      {"not a MAC or not an IPv4 text: ignored",
       {{"02:5C:B1:44:02", "10.0.0.7", "eth0", 0, "", 0, 0},
        {kMac, "10.0.0.256", "eth0", 0, "", 0, 0},
        {kMac, "----------", "eth0", 0, "", 0, 0}}},
      {"flip-flop between two IPs", Alternating(false, 63)},
      {"flip-flop between two adapters (a bridged segment)", Alternating(true, 63)},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    EventRules rules("s1", RuleTimes{kQuiet, kMinute}, SensorState{});
    std::int64_t sequence = 0;
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
      const Step& step = scenario.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      InventoryChange change;
      rules.See(Sighting{step.mac, step.ip, step.adapter, step.time}, change);
      EXPECT_EQ(step.events, Kinds(change.events));
      EXPECT_EQ(step.rows, static_cast<int>(change.devices.size()));
      EXPECT_EQ(step.touches, static_cast<int>(change.touches.size()));
      for (const EventRow& e : change.events) EXPECT_EQ(++sequence, e.sequence);
    }
  }
}

TEST(EventRules, EventsCarryOldAndNewValues) {
  EventRules rules("s1", RuleTimes{kQuiet, kMinute}, SensorState{});
  InventoryChange change;
  rules.See(Sighting{kMac, "10.0.0.7", "eth0", 1000}, change);
  rules.See(Sighting{kMac, "10.0.0.9", "eth1", 2000}, change);
  ASSERT_EQ(3u, change.events.size());
  const EventRow& fresh = change.events[0];
  EXPECT_EQ((std::vector<std::string>{"s1", kMac, "VB85LT", "10.0.0.7", "", "eth0", ""}),
            (std::vector<std::string>{fresh.sensor, fresh.mac, fresh.model, fresh.ip, fresh.oldIp,
                                      fresh.adapter, fresh.oldAdapter}));
  EXPECT_EQ(1000, fresh.time);
  EXPECT_EQ("10.0.0.7", change.events[1].oldIp);
  EXPECT_EQ("10.0.0.9", change.events[1].ip);
  EXPECT_EQ("eth0", change.events[2].oldAdapter);
  EXPECT_EQ("eth1", change.events[2].adapter);
  const DeviceRow& row = change.devices.back();
  EXPECT_EQ((std::vector<std::string>{"s1", kMac, "VB85LT", "10.0.0.9", "eth1"}),
            (std::vector<std::string>{row.sensor, row.mac, row.model, row.ip, row.adapter}));
  EXPECT_EQ(1000, row.firstSeen);
  EXPECT_EQ(2000, row.lastSeen);
}

// A restarted watcher knows what it knew: no second `new`, its first-seen
// time kept, its event numbers going on.
TEST(EventRules, GoesOnFromTheStoredState) {
  SensorState state;
  state.devices.push_back(DeviceRow{"s1", kMac, "VB85LT", "10.0.0.7", "eth0", 500, 9000});
  state.lastSequence = 41;
  EventRules rules("s1", RuleTimes{kQuiet, kMinute}, state);
  EXPECT_EQ(1u, rules.DeviceCount());
  InventoryChange change;
  rules.See(Sighting{kMac, "10.0.0.7", "eth0", 10000}, change);
  EXPECT_TRUE(change.Empty());
  rules.See(Sighting{kMac, "10.0.0.8", "eth0", 11000}, change);
  ASSERT_EQ(1u, change.events.size());
  EXPECT_EQ(EventKind::kIpChanged, change.events[0].kind);
  EXPECT_EQ(42, change.events[0].sequence);
  EXPECT_EQ(500, change.devices.at(0).firstSeen);
}

TEST(EventRules, MacAndIpv4TextsRoundTrip) {
  std::uint64_t key = 0;
  ASSERT_TRUE(MacKey("02:5c:B1:0a:FF:00", key));
  EXPECT_EQ("02:5C:B1:0A:FF:00", MacText(key));
  std::uint32_t ip = 0;
  ASSERT_TRUE(Ipv4Value("192.168.1.255", ip));
  EXPECT_EQ("192.168.1.255", Ipv4Text(ip));
  for (const char* bad : {"1.2.3", "1.2.3.4.", "1..2.3", "1.2.3.1000", "a.b.c.d", ""})
    EXPECT_FALSE(Ipv4Value(bad, ip)) << bad;
  for (const char* bad : {"02:5C:B1:0A:FF", "02:5C:B1:0A:FF:001", "02-5C-B1-0A-FF-00", ""})
    EXPECT_FALSE(MacKey(bad, key)) << bad;
}

}  // namespace
}  // namespace quillan::inventory
