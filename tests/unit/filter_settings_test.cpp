#include "filter_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "decode_frame.h"
#include "frame_builder.h"

namespace quillan {
namespace {

TEST(FilterSettings, DefaultsLetEverythingThrough) {
  const FilterSettings f = DefaultFilterSettings();
  EXPECT_EQ(1, f.allProtocols);
  EXPECT_EQ(0, f.icmp + f.tcp + f.udp + f.arp);
  EXPECT_EQ(1, f.allIps);
  EXPECT_STREQ("", f.ipText);
  EXPECT_EQ(1, f.allPorts);
  EXPECT_STREQ("", f.portText);
}

TEST(FilterSettings, StoreCopiesAllThirtyThreeBytes) {
  FilterSettings source;
  std::memset(&source, 0, sizeof source);
  source.allProtocols = 0;
  source.icmp = 1;
  source.udp = 1;
  source.allIps = 0;
  std::strcpy(source.ipText, "192.168.100.200");
  source.allPorts = 0;
  std::strcpy(source.portText, "00080");
  FilterSettings target = DefaultFilterSettings();
  StoreFilterSettings(target, source);
  EXPECT_EQ(0, std::memcmp(&source, &target, sizeof source));
  const FilterSettings copy = LoadFilterSettings(target);
  EXPECT_EQ(0, std::memcmp(&source, &copy, sizeof source));
}

// The window replaces the record while the worker decodes: every frame is
// gated under the old or the new flags, never anything else.
TEST(FilterSettingsConcurrent, GateSeesOldOrNewFlagsWhileTheRecordIsReplaced) {
  using test::ParseIpv4;
  using test::ParseMac;
  const test::Bytes tcp =
      test::Ipv4Frame(ParseMac("00:11:22:33:44:55"), ParseMac("02:5C:B1:20:05:00"), 6,
                      ParseIpv4("10.0.0.1"), ParseIpv4("10.0.0.2"), test::Ports(1, 2));
  FilterSettings shared = DefaultFilterSettings();
  FilterSettings onlyArp = DefaultFilterSettings();
  onlyArp.allProtocols = 0;
  onlyArp.arp = 1;
  std::atomic<bool> done{false};
  std::thread window([&] {
    for (int i = 0; i < 20000; ++i)
      StoreFilterSettings(shared, i % 2 ? onlyArp : DefaultFilterSettings());
    done = true;
  });
  PacketCounters counters;
  PacketSummary r;
  int frames = 0;
  while (!done || frames < 1000) {
    DecodeFrame(tcp.data(), static_cast<std::uint32_t>(tcp.size()), shared, counters, r);
    ASSERT_TRUE(r.filtered == 0 || r.filtered == 1);
    ++frames;
  }
  window.join();
  EXPECT_EQ(frames, counters.totalPacket);
  EXPECT_LE(counters.id, counters.totalPacket);
}

}  // namespace
}  // namespace quillan
