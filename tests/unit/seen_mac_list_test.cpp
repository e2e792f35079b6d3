/*
 * Checks the list of device addresses already seen in a scan, and the decision built on it whether
 * a record shows a new device. The list keeps its first entries in one text without separators and
 * still finds those that no longer fit there. The decision enters a device in the list when it
 * reports it, so asking twice with one record gives two answers until the list is cleared.
 */
#include "seen_mac_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "detection.h"

namespace quillan {
namespace {

// The low 24 bits of the number become the last three bytes, so 258 ends in 00:01:02. The hex is
// upper case because the maker's prefix is compared by case.
std::string MakerMac(unsigned device) {
  char mac[18];
  std::snprintf(mac, sizeof mac, "02:5C:B1:%02X:%02X:%02X", (device >> 16) & 0xFF,
                (device >> 8) & 0xFF, device & 0xFF);
  return mac;
}

PacketSummary Record(const std::string& mac, const char* ip) {
  PacketSummary r{};
  std::snprintf(r.srcMac, sizeof r.srcMac, "%s", mac.c_str());
  std::snprintf(r.srcIp, sizeof r.srcIp, "%s", ip);
  return r;
}

TEST(SeenMacList, HoldsSixHundredAndTwoEntriesInItsText) {
  // An entry is 17 characters: 602 of them take 10234 of the text's 10240 bytes, and one more
  // would need 10251.
  EXPECT_EQ(602u, SeenMacList::kTextCapacity);
  SeenMacList seen;
  for (unsigned i = 0; i < 602; ++i) seen.Add(MakerMac(i).c_str());
  EXPECT_EQ(602u * 17, std::strlen(seen.Text()));
  EXPECT_EQ(0, std::memcmp(seen.Text(), "02:5C:B1:00:00:0002:5C:B1:00:00:01", 34));
}

// Past the text's capacity every distinct device is still recorded exactly
// once, and the text itself never grows beyond its 10240 bytes.
TEST(SeenMacList, DevicesBeyondTheTextAreStillRecordedOnce) {
  SeenMacList seen;
  const unsigned devices = 5000;
  for (unsigned i = 0; i < devices; ++i) {
    // The step spreads the devices over all three low bytes. The products pass 24 bits and wrap,
    // but an odd factor keeps them distinct, so no address comes up twice in the loop.
    const std::string mac = MakerMac(i * 7919);
    ASSERT_FALSE(seen.Contains(mac.c_str())) << mac;
    seen.Add(mac.c_str());
    ASSERT_TRUE(seen.Contains(mac.c_str())) << mac;
  }
  EXPECT_EQ(devices, seen.Count());
  EXPECT_EQ(602u * 17, std::strlen(seen.Text()));
  // None of the products wraps to 1, so this address was never added.
  EXPECT_FALSE(seen.Contains(MakerMac(1).c_str()));
}

TEST(SeenMacList, ClearForgetsEverythingIncludingTheOverflow) {
  SeenMacList seen;
  for (unsigned i = 0; i < 700; ++i) seen.Add(MakerMac(i).c_str());
  seen.Clear();
  EXPECT_EQ(0u, seen.Count());
  EXPECT_STREQ("", seen.Text());
  // Device 3 was held in the text and device 650 beyond its 602 entries, so both places are seen
  // to be emptied.
  EXPECT_FALSE(seen.Contains(MakerMac(3).c_str()));
  EXPECT_FALSE(seen.Contains(MakerMac(650).c_str()));
}

// With both entries joined, the text contains "3302:5C:B1:44:55", which a plain substring search
// would take for a match.
TEST(SeenMacList, MatchesOnlyWholeEntries) {
  SeenMacList seen;
  seen.Add("02:5C:B1:11:22:33");
  seen.Add("02:5C:B1:44:55:66");
  // A text that straddles two entries is not a device of the list.
  EXPECT_FALSE(seen.Contains("33" "02:5C:B1:44:55"));
  EXPECT_TRUE(seen.Contains("02:5C:B1:44:55:66"));
}

struct DetectionCase {
  const char* name;
  const char* mac;
  const char* ip;
  bool reported;
};

class DetectionTest : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(DetectionTest, ReportsMakerFramesWithAUsableSender) {
  SeenMacList seen;
  const PacketSummary r = Record(GetParam().mac, GetParam().ip);
  EXPECT_EQ(GetParam().reported, TakeNewDevice(r, seen));
  // A refused record must leave the list empty, or a later usable frame of that device would go
  // unreported.
  EXPECT_EQ(GetParam().reported ? 1u : 0u, seen.Count());
}

// Each refused row changes either the MAC or the IP of the first row, so a failure points to one
// condition.
INSTANTIATE_TEST_SUITE_P(
    Conditions, DetectionTest,
    ::testing::Values(
        DetectionCase{"MakerWithAddress", "02:5C:B1:20:05:00", "192.168.1.9", true},
        DetectionCase{"OtherOui", "02:5C:B2:20:05:00", "192.168.1.9", false},
        DetectionCase{"LowerCaseIsNotTheOui", "02:5c:b1:20:05:00", "192.168.1.9", false},
        DetectionCase{"ProbeFromZeroAddress", "02:5C:B1:20:05:00", "0.0.0.0", false},
        DetectionCase{"NoSenderAddress", "02:5C:B1:20:05:00", "----------", false},
        DetectionCase{"MacNotCaptured", "--:--:--:--:--:--", "192.168.1.9", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Detection, ReportsEachDeviceOncePerScanAndAgainAfterAClear) {
  SeenMacList seen;
  const PacketSummary a = Record("02:5C:B1:20:05:00", "10.1.1.1");
  const PacketSummary b = Record("02:5C:B1:61:00:01", "10.1.1.2");
  EXPECT_TRUE(TakeNewDevice(a, seen));
  EXPECT_FALSE(TakeNewDevice(a, seen));
  EXPECT_TRUE(TakeNewDevice(b, seen));
  // The MAC alone identifies a device: a new IP address does not make it new.
  EXPECT_FALSE(TakeNewDevice(Record("02:5C:B1:20:05:00", "10.9.9.9"), seen));
  seen.Clear();
  EXPECT_TRUE(TakeNewDevice(a, seen));
}

TEST(Detection, AProbeDoesNotUseUpTheDevice) {
  SeenMacList seen;
  EXPECT_FALSE(TakeNewDevice(Record("02:5C:B1:20:05:00", "0.0.0.0"), seen));
  EXPECT_TRUE(TakeNewDevice(Record("02:5C:B1:20:05:00", "169.254.3.4"), seen));
}

}  // namespace
}  // namespace quillan
