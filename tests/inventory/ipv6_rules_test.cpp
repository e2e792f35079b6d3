// The IPv6 addresses of a device in the watcher's rules: kept with their
// first and last seen and their scope, never a change of the device's IP,
// and a conflict when two MACs claim one address on one adapter and VLAN.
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

Ipv6Bytes Address(const char* text) {
  // The few addresses of these cases, by their last byte and scope.
  Ipv6Bytes a{};
  const std::string t = text;
  if (t.rfind("fe80::", 0) == 0) a[0] = 0xfe, a[1] = 0x80;
  else a[0] = 0x20, a[1] = 0x01, a[2] = 0x0d, a[3] = 0xb8;
  a[15] = static_cast<std::uint8_t>(std::stoi(t.substr(t.rfind(':') + 1), nullptr, 16));
  return a;
}

// A step: a sighting of an IPv4 frame (`ip`) or of a neighbour discovery
// frame (`address`), or with mac nullptr a sweep at `time`.
struct Step {
  const char* mac;
  const char* ip;
  const char* address;  // "" for none
  std::uint16_t vlan;
  Millis time;
  const char* events;     // kinds in order
  const char* rows;       // the device rows written: "MAC-tail=ip/state ..." in order
  const char* addresses;  // the address rows written: "address/scope ..."
};

std::string Kinds(const std::vector<EventRow>& events) {
  std::string kinds;
  for (const EventRow& e : events) kinds += (kinds.empty() ? "" : " ") + std::string(EventKindName(e.kind));
  return kinds;
}

std::string Rows(const std::vector<DeviceRow>& rows) {
  std::string out;
  for (const DeviceRow& d : rows)
    out += (out.empty() ? "" : " ") + d.mac.substr(9) + "=" + d.ip + "/" + DeviceStateName(d.state);
  return out;
}

std::string Addresses(const std::vector<Ipv6AddressRow>& rows) {
  std::string out;
  for (const Ipv6AddressRow& a : rows)
    out += (out.empty() ? "" : " ") + a.address + "/" + Ipv6ScopeName(a.scope);
  return out;
}

TEST(Ipv6Rules, Scenarios) {
  const struct {
    const char* name;
    std::vector<Step> steps;
  } scenarios[] = {
      {"a device heard over IPv6 alone has no IP; its first IPv4 is no change",
       {{kMac, "", "fe80::7", 0, 0, "new", "44:02:00=/online", "fe80::7/link-local"},
        {kMac, "", "2001:db8::7", 0, 1000, "", "", "2001:db8::7/global"},
        {kMac, "10.0.0.7", "", 0, 2000, "", "44:02:00=10.0.0.7/online", ""},
        {kMac, "10.0.0.8", "", 0, 3000, "ip-changed", "44:02:00=10.0.0.8/online", ""}}},
      {"new temporary addresses are no change of IP; one seen again is written at the touch pace",
       {{kMac, "10.0.0.7", "", 0, 0, "new", "44:02:00=10.0.0.7/online", ""},
        {kMac, "", "2001:db8::a1", 0, 1000, "", "", "2001:db8::a1/global"},
        {kMac, "", "2001:db8::a2", 0, 2000, "", "", "2001:db8::a2/global"},
        {kMac, "", "2001:db8::a2", 0, 3000, "", "", ""},
        {kMac, "", "2001:db8::a2", 0, 2000 + kMinute, "", "", "2001:db8::a2/global"},
        {kMac, "10.0.0.7", "", 0, 2001 + kMinute, "", "", ""}}},
      {"a second MAC claiming an address is a conflict, ended when one falls silent",
       {{kMac, "", "2001:db8::7", 10, 0, "new", "44:02:00=/online",
         "2001:db8::7/global"},
        {kOther, "", "2001:db8::7", 10, 1000, "new ip-conflict",
         "44:02:00=/conflict 20:05:00=/conflict", "2001:db8::7/global"},
        {kOther, "", "2001:db8::7", 10, 2000, "", "", ""},
        {nullptr, nullptr, nullptr, 0, kQuiet, "", "", ""},
        {nullptr, nullptr, nullptr, 0, kQuiet + 1, "ip-conflict-ended",
         "44:02:00=/online 20:05:00=/online", ""}}},
      {"one address in two VLANs is no conflict",
       {{kMac, "", "2001:db8::7", 10, 0, "new", "44:02:00=/online", "2001:db8::7/global"},
        {kOther, "", "2001:db8::7", 20, 1000, "new", "20:05:00=/online", "2001:db8::7/global"}}},
  };
  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    EventRules rules("s1", RuleTimes{kQuiet, kMinute}, SensorState{});
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
      const Step& step = scenario.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      InventoryChange change;
      if (step.mac == nullptr) {
        rules.Sweep(step.time, step.time, change);
      } else {
        Sighting s{0, 0, "eth0", step.time, step.time, step.vlan};
        ASSERT_TRUE(MacKey(step.mac, s.mac));
        if (*step.ip != '\0') ASSERT_TRUE(Ipv4Value(step.ip, s.ip));
        if (*step.address != '\0') {
          s.claim = NeighbourClaim::kAdvertisement;
          s.ipv6 = Address(step.address);
        }
        rules.See(s, change);
      }
      EXPECT_EQ(step.events, Kinds(change.events));
      EXPECT_EQ(step.rows, Rows(change.devices));
      EXPECT_EQ(step.addresses, Addresses(change.ipv6));
      for (const EventRow& e : change.events) {
        if (e.kind != EventKind::kIpConflict && e.kind != EventKind::kIpConflictEnded) continue;
        // Said by the second MAC (ended: by the one that kept the address),
        // naming the other, over the address.
        EXPECT_EQ("2001:db8::7", e.ip);
        EXPECT_EQ(kOther, e.mac);
        EXPECT_EQ(kMac, e.otherMac);
      }
      for (const Ipv6AddressRow& a : change.ipv6) {
        EXPECT_EQ("s1", a.sensor);
        EXPECT_EQ(step.mac, a.mac);
        EXPECT_LE(a.firstSeen, a.lastSeen);
        EXPECT_EQ(step.time, a.lastSeen);
      }
    }
  }
}

// Temporary addresses come and go: what was not heard for the quiet time is
// forgotten by the rules (the store keeps it), so their memory stays bounded;
// heard again, an address is written at once with its new first seen, which
// the store merges with the one it kept.
TEST(Ipv6Rules, AddressesNotHeardForTheQuietTimeAreForgotten) {
  EventRules rules("s1", RuleTimes{kQuiet, kMinute}, SensorState{});
  for (int i = 1; i <= 600; ++i) {
    Sighting s{0, 0, "eth0", i, i, 0, NeighbourClaim::kAdvertisement, Address("2001:db8::1")};
    s.ipv6[14] = static_cast<std::uint8_t>(i >> 8);
    s.ipv6[15] = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(MacKey(kMac, s.mac));
    InventoryChange change;
    rules.See(s, change);
  }
  EXPECT_EQ(600u, rules.Ipv6PlaceCount());
  InventoryChange swept;
  for (int n = 0; n < 3; ++n) rules.Sweep(kQuiet + 601 + n, kQuiet + 601 + n, swept);
  EXPECT_EQ(0u, rules.Ipv6PlaceCount());
  Sighting again{0, 0, "eth0", kQuiet + 700, kQuiet + 700, 0, NeighbourClaim::kAdvertisement,
                 Address("2001:db8::1")};
  again.ipv6[15] = 7;
  ASSERT_TRUE(MacKey(kMac, again.mac));
  InventoryChange change;
  rules.See(again, change);
  ASSERT_EQ(1u, change.ipv6.size());
  EXPECT_EQ(kQuiet + 700, change.ipv6[0].firstSeen);
}

// A restart does not know the IPv6 addresses a stored conflict of a device
// without IPv4 was over: the device's row says online at its next write.
TEST(Ipv6Rules, AStoredConflictOverAnIpv6AddressEndsAtTheNextWrite) {
  SensorState state;
  DeviceRow stored{"s1", kMac, "VB85LT", "", "eth0", 500, 9000, DeviceState::kConflict};
  state.devices.push_back(stored);
  EventRules rules("s1", RuleTimes{kQuiet, kMinute}, state, 10000);
  Sighting s{0, 0, "eth0", 10000 + kMinute, 10000 + kMinute, 0, NeighbourClaim::kAdvertisement,
             Address("fe80::7")};
  ASSERT_TRUE(MacKey(kMac, s.mac));
  InventoryChange change;
  rules.See(s, change);
  EXPECT_EQ("", Kinds(change.events));
  EXPECT_EQ("44:02:00=/online", Rows(change.devices));
}

}  // namespace
}  // namespace quillan::inventory
