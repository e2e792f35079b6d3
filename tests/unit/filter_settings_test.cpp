#include "filter_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
// gated under the old or the new record, never under a mix of the two. An
// ARP frame passes both "all protocols" and "ARP only" (and "all protocols"
// with ARP not ticked), so no switch between them may ever stop it.
TEST(FilterSettingsConcurrent, ArpFramePassesWhileSwitchingBetweenSettingsThatBothPassIt) {
  using test::ParseIpv4;
  using test::ParseMac;
  const test::Bytes arp =
      test::ArpFrame(ParseMac("02:5C:B1:20:05:00"), ParseIpv4("10.0.0.1"), ParseIpv4("10.0.0.2"));
  FilterSettings onlyArp = DefaultFilterSettings();
  onlyArp.allProtocols = 0;
  onlyArp.arp = 1;
  FilterSettings allButArpTicked = DefaultFilterSettings();
  allButArpTicked.tcp = 1;
  const FilterSettings all = DefaultFilterSettings();
  struct Switch {
    const char* name;
    const FilterSettings& from;
    const FilterSettings& to;
  };
  const Switch switches[] = {{"all <-> ARP only", all, onlyArp},
                             {"all, TCP ticked <-> ARP only", allButArpTicked, onlyArp}};
  for (const Switch& sw : switches) {
    FilterSettings shared = sw.from;
    // The window replaces the record at most once while one frame is gated
    // (at human pace it is far rarer still): it waits for two frames to be
    // done after each replacement.
    std::atomic<int> framesDone{0};
    std::atomic<bool> done{false};
    std::thread window([&] {
      while (framesDone == 0) std::this_thread::yield();
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
      for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        StoreFilterSettings(shared, i % 2 ? sw.from : sw.to);
        const int mark = framesDone.load();
        while (framesDone.load() < mark + 2) {
        }
      }
      done = true;
    });
    PacketCounters counters;
    PacketSummary r;
    int frames = 0;
    int stopped = 0;
    while (!done || frames < 1000) {
      DecodeFrame(arp.data(), static_cast<std::uint32_t>(arp.size()), shared, counters, r);
      stopped += r.filtered;
      framesDone.store(++frames);
    }
    window.join();
    EXPECT_EQ(0, stopped) << sw.name << ": " << stopped << " of " << frames << " ARP frames stopped";
    EXPECT_EQ(frames, counters.id) << sw.name;
  }
}

}  // namespace
}  // namespace quillan
